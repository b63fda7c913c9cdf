/*
 * Builds the configuration window from the kControls table, fills its five edits from the paths
 * loaded out of the registry store, and routes each button press to one handler. FLTK calls the
 * static OnControl with the control id as callback data. OnControl finds the dialog through the
 * window's user data and passes the id to Command. Command either fills a field from a file
 * picker, saves the edits' current text, hides the window, or runs one of the library calls. The
 * field-to-edit map must be complete before ShowStored, EditText or ReadEdits run, so the
 * constructor builds every widget before it shows any value.
 */
#include "ConfigDialog.h"

#include "DialogLayout.h"
#include "LibraryCalls.h"
#include "platform/RegistryStore.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>

#include <filesystem>

namespace veltasetup {

namespace {

// Which stored path each edit shows.
constexpr std::pair<int, InstallationPaths::Field> kEditFields[] = {
    {kIdLocationPath, InstallationPaths::LocationPath}, {kIdIniPath, InstallationPaths::IniPath},
    {kIdDialogsPath, InstallationPaths::DialogsPath},   {kIdWorkPath, InstallationPaths::WorkPath},
    {kIdExchangePath, InstallationPaths::ExchangePath},
};

// The file-open dialogs of the three "..." buttons.
struct FilePicker {
    int id;
    const char* filter;
    InstallationPaths::Field field;
    bool folderOnly;
};

constexpr FilePicker kFilePickers[] = {
    {kIdBrowseLocation, "Library (*.so)", InstallationPaths::LocationPath, false},
    {kIdBrowseIni, "Main INI file (zudorur.ini)", InstallationPaths::IniPath, true},
    {kIdBrowseDialogs, "Dialogs Library (*.so)", InstallationPaths::DialogsPath, false},
};

// Collapses each "&&" to one "&": the first ampersand of the pair is erased and the search resumes
// after the one that remains, so "Module Location && Name" becomes "Module Location & Name" and
// "&&&&" becomes "&&".
std::string LabelText(std::string text) {
    for (auto pos = text.find("&&"); pos != std::string::npos; pos = text.find("&&", pos + 1))
        text.erase(pos, 1);
    return text;
}

// Yields FieldCount for an id that has no edit; the constructor calls it only for Edit controls,
// and each of the five edits in kControls has an entry in kEditFields.
InstallationPaths::Field FieldOf(int id) {
    for (const auto& [editId, field] : kEditFields)
        if (editId == id)
            return field;
    return InstallationPaths::FieldCount;
}

}  // namespace

ConfigDialog::ConfigDialog(platform::RegistryStore& store) : store_(store) {
    // Loaded first, so that the ShowStored loop at the end has the stored values to put into the
    // edits.
    paths_.Load(store_);
    window_ = std::make_unique<Fl_Double_Window>(kDialogWidth, kDialogHeight, kDialogTitle);
    // Children in tab order: FLTK moves the focus in child order.
    for (const Control& control : kControls) {
        Fl_Widget* widget = nullptr;
        switch (control.kind) {
        case ControlKind::DefaultButton:
            // Fl_Return_Button also answers the Enter key, so Enter acts as SAVE.
            widget = new Fl_Return_Button(control.x, control.y, control.w, control.h, control.text);
            break;
        case ControlKind::Button:
        case ControlKind::HiddenButton:
            widget = new Fl_Button(control.x, control.y, control.w, control.h, control.text);
            break;
        case ControlKind::Edit: {
            auto* edit = new Fl_Input(control.x, control.y, control.w, control.h);
            // The edit refuses text longer than the readers accept, the same limit ReadEdits
            // applies again when saving.
            edit->maximum_size(static_cast<int>(InstallationPaths::MaxLength));
            edits_[FieldOf(control.id)] = edit;
            widget = edit;
            break;
        }
        case ControlKind::Label:
            // A label shows "&&" as one ampersand, as the resource text did.
            widget = new Fl_Box(control.x, control.y, control.w, control.h);
            // copy_label makes the widget keep its own copy, since the string built here is a
            // temporary.
            widget->copy_label(LabelText(control.text).c_str());
            widget->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
            break;
        }
        widget->labelsize(12);
        if (control.kind == ControlKind::HiddenButton)
            widget->hide();
        // The control id travels as the callback's long argument; labels and edits get no
        // callback, and the hidden button keeps its callback.
        if (control.kind != ControlKind::Label && control.kind != ControlKind::Edit)
            widget->callback(OnControl, control.id);
    }
    window_->end();
    // Escape and the close box end the program as Exit does.
    window_->callback([](Fl_Widget* window, void*) { window->hide(); });
    // OnControl reaches the dialog through this value on the window that holds the pressed widget.
    window_->user_data(this);
    for (const auto& [id, field] : kEditFields)
        ShowStored(field);
}

ConfigDialog::~ConfigDialog() = default;

void ConfigDialog::Run(int argc, char** argv) {
    // Passing argc and argv lets FLTK apply its standard command-line options to the window.
    window_->show(argc, argv);
    while (window_->shown())
        Fl::wait();
}

void ConfigDialog::OnControl(Fl_Widget* widget, long id) {
    // Works because every control that has a callback is a direct child of window_.
    auto* dialog = static_cast<ConfigDialog*>(widget->window()->user_data());
    dialog->Command(static_cast<int>(id));
}

void ConfigDialog::Command(int id) {
    for (const FilePicker& picker : kFilePickers) {
        if (picker.id != id)
            continue;
        // The chooser starts from what the edit shows now, which may not be saved yet.
        std::string path = PickFile(picker.filter, EditText(picker.field));
        // A cancelled chooser leaves both the stored value and the edit unchanged.
        if (path.empty())
            return;
        // The INI field takes the folder of the picked file, with its "/".
        if (picker.folderOnly)
            path = path.substr(0, path.find_last_of('/') + 1);
        // Only this field is replaced, in memory and in its edit; nothing reaches the store until
        // SAVE.
        paths_[picker.field] = path;
        ShowStored(picker.field);
        return;
    }
    switch (id) {
    case kIdSave:
        // The edits are read first, so SAVE writes what is typed, including fields changed by hand
        // since the last load.
        ReadEdits();
        Show({paths_.Save(store_)});
        break;
    case kIdExit:
        window_->hide();
        break;
    // The library calls use the library named in the first field as it
    // stands now.
    case kIdAdministrationMenu:
        Show(RunAdministrationMenu(EditText(InstallationPaths::LocationPath)));
        break;
    case kIdFileExchangeTest:
        Show(RunFileExchangeTest(EditText(InstallationPaths::LocationPath)));
        break;
    }
}

std::string ConfigDialog::PickFile(const char* filter, const std::string& current) {
    // Opens where the field points, when that folder exists.
    std::error_code ec;
    std::filesystem::path start(current);
    if (!std::filesystem::is_directory(start, ec))
        start = start.parent_path();
    if (start.empty() || !std::filesystem::is_directory(start, ec))
        start = ".";
    // FLTK's own chooser, the same on every desktop; only existing files.
    Fl_File_Chooser chooser(start.c_str(), filter, Fl_File_Chooser::SINGLE, "Open");
    chooser.show();
    // Runs the event loop until the chooser is closed, so the call blocks like a modal dialog.
    while (chooser.shown())
        Fl::wait();
    const char* picked = chooser.value();
    if (!picked || !*picked)
        return {};
    const auto full = std::filesystem::absolute(picked, ec);
    // A relative pick is made absolute, and "." and ".." parts are removed; when absolute fails,
    // the chooser's text is returned as it stands.
    return ec ? std::string(picked) : full.lexically_normal().string();
}

// at() throws for a field without an edit; after construction all five fields have one.
std::string ConfigDialog::EditText(InstallationPaths::Field field) const { return edits_.at(field)->value(); }

void ConfigDialog::ShowStored(InstallationPaths::Field field) { edits_[field]->value(paths_[field].c_str()); }

void ConfigDialog::ReadEdits() {
    for (auto& [field, edit] : edits_)
        paths_[field] = std::string(edit->value()).substr(0, InstallationPaths::MaxLength);
}

void ConfigDialog::Show(const Messages& messages) {
    // One message box per message, in order, each shown before the next.
    for (const Message& message : messages)
        platform::ShowMessageBox(message.text, message.caption, message.icon);
}

}  // namespace veltasetup
