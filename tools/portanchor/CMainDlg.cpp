/*
 * Builds the portanchor main window from the kMainControls layout and routes each control's
 * callback through OnControl to Command. The working rows live in rows_, and PinTable draws them
 * by reference. The vendor, product and interface inputs are filled from the choice index built
 * from the data folder, and selecting a row copies that row back into them. Apply writes rows_
 * whole to the Config key, reloads anchor_ and restarts the service. anchor_'s monitor descriptor
 * is watched by the FLTK loop, so its readiness is handled on the GUI thread.
 */
#include "CMainDlg.h"

#include "AnchorLog.h"
#include "AnchorStore.h"
#include "DeviceKey.h"
#include "MainLayout.h"
#include "ServiceControl.h"
#include "VendorSet.h"
#include "platform/MessageBox.h"
#include "platform/MessageLine.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Table_Row.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace portanchor {

// The table of rows: a list with a header, grid lines and whole-row
// selection of several rows.
class PinTable : public Fl_Table_Row {
public:
    // Holds a reference to the dialog's rows, so those rows must outlive the table. The column
    // count and widths come from kColumnWidths; Refresh sets the row count.
    PinTable(const MainControl& control, const PinningRows& rows)
        : Fl_Table_Row(control.x, control.y, control.w, control.h), rows_(rows) {
        type(SELECT_MULTI);
        cols(static_cast<int>(kColumnWidths.size()));
        col_header(1);
        col_header_height(kHeaderHeight);
        for (int c = 0; c < cols(); ++c)
            col_width(c, kColumnWidths[static_cast<std::size_t>(c)]);
        // Callbacks fire on mouse release, which Command checks for.
        when(FL_WHEN_RELEASE);
        end();
    }

    void Refresh() {
        rows(static_cast<int>(rows_.Rows().size()));
        row_height_all(kRowHeight);
        // The selection is cleared after the row count changes, so old indices cannot mark rows
        // that moved and Selected always refers to the rows now shown.
        select_all_rows(0);
        redraw();
    }

    std::vector<int> Selected() {
        std::vector<int> selected;
        for (int r = 0; r < rows(); ++r)
            if (row_selected(r) == 1)
                selected.push_back(r);
        return selected;
    }

protected:
    void draw_cell(TableContext context, int row, int col, int x, int y, int w, int h) override {
        // Column 0 draws an empty header and no cell text.
        static const char* const headers[] = {"", "DID", "MI", "COM"};
        switch (context) {
        case CONTEXT_STARTPAGE:
            fl_font(FL_HELVETICA, 12);
            return;
        case CONTEXT_COL_HEADER:
            fl_push_clip(x, y, w, h);
            fl_draw_box(FL_THIN_UP_BOX, x, y, w, h, FL_BACKGROUND_COLOR);
            fl_color(FL_BLACK);
            fl_draw(headers[col], x + 3, y, w - 3, h, FL_ALIGN_LEFT);
            fl_pop_clip();
            return;
        case CONTEXT_CELL: {
            fl_push_clip(x, y, w, h);
            const bool selected = row_selected(row) == 1;
            fl_color(selected ? FL_SELECTION_COLOR : FL_WHITE);
            fl_rectf(x, y, w, h);
            const auto& data = rows_.Rows()[static_cast<std::size_t>(row)];
            // The entry is null for column 0, so that cell is painted but left without text.
            const std::string* texts[] = {nullptr, &data.did, &data.mi, &data.com};
            if (texts[col]) {
                fl_color(selected ? FL_WHITE : FL_BLACK);
                fl_draw(texts[col]->c_str(), x + 3, y, w - 3, h, FL_ALIGN_LEFT);
            }
            fl_color(FL_LIGHT2);  // grid lines
            fl_rect(x, y, w, h);
            fl_pop_clip();
            return;
        }
        default:
            return;
        }
    }

private:
    const PinningRows& rows_;
};

namespace {

// Keeps only the allowed characters (lower-case letters become capitals)
// and puts the caret back where it was among the kept ones.
void FilterInput(Fl_Input* input, const char* allowed) {
    const std::string text = input->value();
    const int caret = input->position();
    std::string kept;
    int newCaret = 0;
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[static_cast<std::size_t>(i)])));
        // strchr matches the terminating null of allowed when c is '\0', so that character is
        // excluded explicitly.
        if (!std::strchr(allowed, c) || c == '\0')
            continue;
        kept += c;
        // Only kept characters before the old caret are counted. For example, "1x2" with the caret
        // at 2 (after "x") keeps "12", and the caret lands at 1.
        if (i < caret)
            ++newCaret;
    }
    // The field is rewritten only when filtering changed the text.
    if (kept != text) {
        input->value(kept.c_str());
        input->position(newCaret);
    }
}

std::string ChoiceText(Fl_Choice* choice) {
    const char* text = choice->text();
    return text ? text : "";
}

// A menu item text: "/" would open a submenu.
std::string MenuLabel(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Fl_Menu_::add treats these characters specially (a slash opens a submenu), so each one
        // gets a backslash in front.
        if (c == '/' || c == '\\' || c == '&' || c == '_')
            out += '\\';
        out += c;
    }
    return out;
}

void SelectText(Fl_Choice* choice, const std::string& text) {
    // size() counts the menu's closing null item, hence the -1. Text that matches no label leaves
    // the choice as it was.
    for (int i = 0; i < choice->size() - 1; ++i) {
        const char* label = choice->menu()[i].label();
        if (label && text == label) {
            choice->value(i);
            return;
        }
    }
}

}  // namespace

CMainDlg::CMainDlg(const AnchorContext& context, const std::string& dataFolder, ServiceControl& service)
    : context_(context), service_(service), index_(BuildChoiceIndex(dataFolder)), anchor_(context) {
    // The anchor is loaded first, because the table is filled from its Table further down.
    anchor_.Load();

    window_ = std::make_unique<Fl_Double_Window>(kMainWidth, kMainHeight, kMainTitle);
    for (const MainControl& control : kMainControls) {
        Fl_Widget* widget = nullptr;
        switch (control.kind) {
        case MainControlKind::Table:
            widget = table_ = new PinTable(control, rows_);
            break;
        case MainControlKind::Choice: {
            auto* choice = new Fl_Choice(control.x, control.y, control.w, control.h, control.text);
            (control.id == kIdVendor ? vendor_ : interface_) = choice;
            widget = choice;
            break;
        }
        case MainControlKind::Edit: {
            auto* edit = new Fl_Input(control.x, control.y, control.w, control.h, control.text);
            edit->when(FL_WHEN_CHANGED);
            // The product field takes 4 characters, and the other edit, com_, takes 3.
            edit->maximum_size(control.id == kIdProduct ? 4 : 3);
            (control.id == kIdProduct ? product_ : com_) = edit;
            widget = edit;
            break;
        }
        case MainControlKind::Button:
        case MainControlKind::HiddenButton:
            widget = new Fl_Button(control.x, control.y, control.w, control.h, control.text);
            if (control.kind == MainControlKind::HiddenButton)
                widget->hide();
            break;
        case MainControlKind::StatusBar:
            widget = status_ = new Fl_Box(FL_THIN_DOWN_BOX, control.x, control.y, control.w, control.h, "");
            widget->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
            break;
        }
        widget->labelsize(12);
        if (control.kind != MainControlKind::StatusBar)
            widget->callback(OnControl, control.id);
    }
    window_->end();
    // OnControl finds the dialog through this user data.
    window_->user_data(this);
    // Escape and the close box end the window; Enter does nothing.
    window_->callback([](Fl_Widget* window, void*) { window->hide(); });

    for (const auto& [vendor, products] : index_)
        vendor_->add(MenuLabel(vendor).c_str());
    if (!index_.empty()) {
        // kDefaultVendor is used when the index has it, otherwise the first vendor in key order.
        // The product field then gets that vendor's first product.
        const auto fixed = index_.find(std::string(kDefaultVendor));
        const auto chosen = fixed != index_.end() ? fixed : index_.begin();
        SelectText(vendor_, chosen->first);
        if (!chosen->second.empty())
            product_->value(chosen->second.begin()->first.c_str());
    }
    rows_.Fill(anchor_.Table());
    ShowRows();
    RefreshInterfaces();

    // A negative descriptor means there is nothing to watch.
    anchor_.Start();
    if (anchor_.MonitorFd() >= 0)
        Fl::add_fd(anchor_.MonitorFd(), FL_READ, OnMonitor, this);
}

CMainDlg::~CMainDlg() {
    // The descriptor is removed from the event loop before the anchor stops.
    if (anchor_.MonitorFd() >= 0)
        Fl::remove_fd(anchor_.MonitorFd());
    anchor_.Stop();
}

bool CMainDlg::Run(int argc, char** argv) {
    // FLTK ends the program (exit code 1) when it finds no display; the
    // verb must fail instead.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        platform::MessageLine().Show("cannot open the display \"" + std::string(XDisplayName(nullptr)) + "\"",
                                     "portanchor");
        return false;
    }
    fl_open_display(display);
    window_->show(argc, argv);
    // The loop ends once the window is hidden, by Escape or the close box.
    while (window_->shown())
        Fl::wait();
    return true;
}

void CMainDlg::OnControl(Fl_Widget* widget, long id) {
    // The control's id arrives as the callback's long argument.
    auto* dialog = static_cast<CMainDlg*>(widget->window()->user_data());
    dialog->Command(static_cast<int>(id));
}

void CMainDlg::OnMonitor(int, void* data) { static_cast<CMainDlg*>(data)->anchor_.OnMonitorReadable(); }

void CMainDlg::Command(int id) {
    switch (id) {
    case kIdTable:
        // Only a release on a cell whose row is then selected fills the inputs; a click that
        // deselects a row, or one on a header, does nothing.
        if (table_->callback_context() == Fl_Table::CONTEXT_CELL && Fl::event() == FL_RELEASE &&
            table_->row_selected(table_->callback_row()) == 1)
            OnSelectRow(table_->callback_row());
        break;
    case kIdVendor:
        RefreshInterfaces();
        break;
    case kIdProduct:
        // The product field keeps only hex digits, and any change to it can change which
        // interfaces are listed.
        FilterInput(product_, "0123456789ABCDEF");
        RefreshInterfaces();
        break;
    case kIdCom:
        FilterInput(com_, "0123456789");
        break;
    case kIdAddModify:
        OnAddModify();
        break;
    case kIdDelete:
        // The indices refer to the rows as shown, because Refresh clears the selection whenever
        // the rows change.
        rows_.Delete(table_->Selected());
        ShowRows();
        break;
    case kIdApply:
        OnApply();
        break;
    }
}

void CMainDlg::RefreshInterfaces() {
    // The current interface stays selected if the new list still has it; otherwise the first entry
    // is chosen.
    const std::string current = ChoiceText(interface_);
    interface_->clear();
    const auto vendor = index_.find(ChoiceText(vendor_));
    if (vendor != index_.end()) {
        const auto product = vendor->second.find(product_->value());
        if (product != vendor->second.end())
            for (const auto& number : product->second)
                interface_->add(MenuLabel(number).c_str());
    }
    if (interface_->size() > 1) {
        interface_->value(0);
        if (!current.empty())
            SelectText(interface_, current);
    }
    // The list is enabled only with two or more real entries, since size() includes the closing
    // null item. A single interface is selected but cannot be changed.
    if (interface_->size() - 1 > 1)
        interface_->activate();
    else
        interface_->deactivate();
    interface_->redraw();
}

void CMainDlg::OnAddModify() {
    ShowStatus("");
    std::optional<std::string> interface;
    // With no interfaces listed, the row is added without one (an empty optional).
    if (interface_->size() > 1)
        interface = ChoiceText(interface_);
    // The text returned by AddModify becomes the status.
    ShowStatus(rows_.AddModify(ChoiceText(vendor_), product_->value(), interface, com_->value()));
    ShowRows();
}

void CMainDlg::OnApply() {
    std::string text;
    // The rows are written whole. Only after a good write is the anchor reloaded and the service
    // restarted, and a failed restart still reports the save.
    if (!AnchorStore(context_.store).WriteConfig(rows_.ForApply())) {
        text = "Save new settings failed!";
    } else {
        anchor_.Load();
        text = service_.Restart() ? "Apply new settings successfully!" : "Save new settings successfully!";
    }
    ShowStatus(text);
    platform::ShowMessageBox(text, "NUV Tips", platform::MessageIcon::Information);
}

void CMainDlg::OnSelectRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.Rows().size()))
        return;
    const PinningRow& data = rows_.Rows()[static_cast<std::size_t>(row)];
    // Keys shorter than kShortKeyLength are skipped before the vendor and product are sliced out.
    if (data.did.size() < kShortKeyLength)
        return;
    // For a key like "VID_0403&PID_6001", offset 4 gives "0403" and offset 13 gives "6001".
    const std::string vendor = data.did.substr(4, 4);
    const std::string product = data.did.substr(13, 4);
    // An empty MI means kNoInterface; otherwise its first three characters are dropped.
    const std::string interface = data.mi.empty() ? kNoInterface : data.mi.substr(3);
    const auto v = index_.find(vendor);
    if (v == index_.end())
        return;
    const auto p = v->second.find(product);
    // If the row's vendor, product or interface is not in the index, the inputs are left
    // untouched.
    if (p == v->second.end() || std::find(p->second.begin(), p->second.end(), interface) == p->second.end())
        return;
    SelectText(vendor_, vendor);
    product_->value(product.c_str());
    // The interface list is rebuilt for the new product before its entry can be selected.
    RefreshInterfaces();
    SelectText(interface_, interface);
    com_->value(data.com.c_str());
}

void CMainDlg::ShowRows() { table_->Refresh(); }

void CMainDlg::ShowStatus(const std::string& text) {
    status_->copy_label(text.c_str());
    status_->redraw();
    // Non-empty status text is also passed to MessageLine.
    if (!text.empty())
        platform::MessageLine().Show(text, "Status");
}

}  // namespace portanchor
