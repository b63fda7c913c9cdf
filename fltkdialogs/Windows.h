// The windows of the window console. Each passes the keys it receives to the
// console and draws what it is given; none keeps any logic of its own.
#pragma once

#include <FL/Fl_Double_Window.H>

#include <functional>
#include <optional>
#include <string>

#include "dialogslib/DialogLayout.h"
#include "dialogslib/DisplayGrid.h"
#include "dialogslib/Keys.h"
#include "dialogslib/OperatorConsole.h"

namespace fltkdialogs {

using KeySink = std::function<void(const dialogslib::Key&)>;

// A window whose keys go to the sink; closing it counts as Escape.
class KeyWindow : public Fl_Double_Window {
public:
    KeyWindow(int width, int height, const char* windowClass, KeySink sink);
    int handle(int event) override;
    // Shows the window, waits until it is on the screen and gives it the
    // keyboard focus.
    void Present();
    // Gives the keyboard focus to the window when it is shown.
    void TakeFocus();

private:
    KeySink sink_;
};

class DialogWindow : public KeyWindow {
public:
    DialogWindow(const dialogslib::DialogView& view, KeySink sink);
    void Update(const dialogslib::DialogView& view);
    void draw() override;

private:
    static const char* ClassOf(dialogslib::DialogView::Kind kind);

    dialogslib::DialogView view_;
    dialogslib::DialogLayout layout_;
    std::string label_;
};

class DisplayWindow : public KeyWindow {
public:
    explicit DisplayWindow(KeySink sink);
    void Update(const dialogslib::DisplayGrid& grid);
    void draw() override;

private:
    dialogslib::DisplayGrid grid_;
};

class StatusWindow : public KeyWindow {
public:
    explicit StatusWindow(KeySink sink);
    void Update(const std::u32string& status, const std::u32string& message, bool error);
    void draw() override;

private:
    std::string status_;
    std::string message_;
    bool error_ = false;
};

}  // namespace fltkdialogs
