// The veltasetup window: the five installation paths in edits, file pickers
// beside three of them, SAVE, Exit and the two library calls. Built from the
// control table of DialogLayout.h.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "InstallationPaths.h"

class Fl_Double_Window;
class Fl_Input;
class Fl_Widget;

namespace platform {
class RegistryStore;
}

namespace veltasetup {

class ConfigDialog {
public:
    explicit ConfigDialog(platform::RegistryStore& store);
    ~ConfigDialog();
    ConfigDialog(const ConfigDialog&) = delete;
    ConfigDialog& operator=(const ConfigDialog&) = delete;

    // Shows the window and runs until it is closed (Exit, Escape or the
    // window's close box).
    void Run(int argc, char** argv);

private:
    static void OnControl(Fl_Widget* widget, long id);
    void Command(int id);

    // The file picked in a file-open dialog that starts in the folder of
    // current: its full path, empty when cancelled.
    static std::string PickFile(const char* filter, const std::string& current);
    std::string EditText(InstallationPaths::Field field) const;
    void ShowStored(InstallationPaths::Field field);
    void ReadEdits();
    static void Show(const Messages& messages);

    platform::RegistryStore& store_;
    InstallationPaths paths_;
    std::unique_ptr<Fl_Double_Window> window_;
    std::map<InstallationPaths::Field, Fl_Input*> edits_;
};

}  // namespace veltasetup
