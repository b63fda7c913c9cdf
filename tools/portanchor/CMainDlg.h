// The main window of portanchor, shown by "portanchor show": the table of
// pinned devices, the entry controls whose choices come from the driver
// information files, Add/Modify, Delete and APPLY, and a status bar. It
// hosts the pinning logic while it is open, as the service does.
#pragma once

#include <memory>
#include <string>

#include "ChoiceIndex.h"
#include "PinningRows.h"
#include "PortAnchor.h"

class Fl_Box;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Input;
class Fl_Widget;

namespace portanchor {

class PinTable;
class ServiceControl;

class CMainDlg {
public:
    CMainDlg(const AnchorContext& context, const std::string& dataFolder, ServiceControl& service);
    ~CMainDlg();
    CMainDlg(const CMainDlg&) = delete;
    CMainDlg& operator=(const CMainDlg&) = delete;

    // Shows the window and runs until it is closed (Escape or the close
    // box); false when there is no display to show it on.
    bool Run(int argc, char** argv);

private:
    static void OnControl(Fl_Widget* widget, long id);
    static void OnMonitor(int fd, void* data);
    void Command(int id);
    void OnAddModify();
    void OnApply();
    void OnSelectRow(int row);
    void RefreshInterfaces();
    void ShowRows();
    void ShowStatus(const std::string& text);

    const AnchorContext& context_;
    ServiceControl& service_;
    ChoiceIndex index_;
    PortAnchor anchor_;
    PinningRows rows_;

    std::unique_ptr<Fl_Double_Window> window_;
    PinTable* table_ = nullptr;
    Fl_Choice* vendor_ = nullptr;
    Fl_Input* product_ = nullptr;
    Fl_Choice* interface_ = nullptr;
    Fl_Input* com_ = nullptr;
    Fl_Box* status_ = nullptr;
};

}  // namespace portanchor
