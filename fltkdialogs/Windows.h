// The windows of the window console. Each passes the keys it receives, and
// the keys its targets stand for when they are pressed (with the mouse or a
// finger: a touch screen gives pointer events), to the console, and draws
// what it is given as Geometry arranges it; none keeps any logic of its own.
#pragma once

#include <FL/Fl_Double_Window.H>

#include <functional>
#include <optional>
#include <string>

#include "Geometry.h"
#include "dialogslib/DisplayGrid.h"
#include "dialogslib/Keys.h"
#include "dialogslib/OperatorConsole.h"

namespace fltkdialogs {

using KeySink = std::function<void(const dialogslib::Key&)>;

// A window whose keys go to the sink; closing it counts as Escape. A target
// of its picture gives its key when it is pressed and let go over it (a
// finger that slides off gives nothing).
class KeyWindow : public Fl_Double_Window {
public:
    KeyWindow(int width, int height, const char* windowClass, KeySink sink);
    int handle(int event) override;
    // Shows the window, waits until it is on the screen and gives it the
    // keyboard focus.
    void Present();
    // Gives the keyboard focus to the window when it is shown.
    void TakeFocus();

protected:
    void Give(const dialogslib::Key& key) { sink_(key); }
    // Takes the picture and the size it needs.
    void Arrange(Picture picture);
    // Draws the pieces of the picture over what is there.
    void DrawPieces() const;

private:
    KeySink sink_;
    Picture picture_;
    int pressed_ = -1;  // the target under the finger, -1 when none
    bool over_ = false;  // the finger is still over it
};

class DialogWindow : public KeyWindow {
public:
    // statusH: the height of the status window under it (0: none).
    DialogWindow(const dialogslib::DialogView& view, int statusH, KeySink sink);
    void Update(const dialogslib::DialogView& view, int statusH);
    // Placed anew over a status window that changed its height.
    void Place(int statusH) { Update(view_, statusH); }
    int handle(int event) override;
    void draw() override;

private:
    static const char* ClassOf(dialogslib::DialogView::Kind kind);

    std::string label_;
    dialogslib::DialogView view_;
};

class DisplayWindow : public KeyWindow {
public:
    explicit DisplayWindow(KeySink sink);
    void Update(const dialogslib::DisplayGrid& grid);
    // Shows the terminal's keypad under the display, or takes it away.
    void ShowKeypad(bool shown);
    void draw() override;

private:
    void Rearrange();

    dialogslib::DisplayGrid grid_;
    bool keypad_ = false;
};

class StatusWindow : public KeyWindow {
public:
    explicit StatusWindow(KeySink sink);
    void Update(const std::u32string& status, const std::u32string& message, bool error);
    void draw() override;
};

}  // namespace fltkdialogs
