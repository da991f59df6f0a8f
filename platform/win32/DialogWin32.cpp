#include "platform/win32/DialogWin32.h"

#include "platform/win32/ChartWin32.h"
#include "platform/win32/WideText.h"

#include <algorithm>
#include <cstdio>
// The common controls build on the types of windows.h (DialogWin32.h brings them).
#include <commctrl.h>

namespace quorvane {

namespace platform::win32 {

using dialog::ControlKind;
using dialog::ControlTemplate;
using dialog::DialogTemplate;

namespace {

// An edit's limit when the template sets none, as the system's own dialogs have it.
constexpr int32_t defaultEditLimit = 30000;
// The message that runs a test's hook once the dialog is on screen.
constexpr UINT hookMessage = WM_APP + 0x119;
// The face a dialog falls back to when the system lacks the one it asks for.
constexpr const wchar_t* fallbackFont = L"MS Shell Dlg";

// The predefined classes of dialog items, by their atoms.
constexpr WORD buttonClass = 0x0080;
constexpr WORD editClass = 0x0081;
constexpr WORD staticClass = 0x0082;
constexpr WORD comboBoxClass = 0x0085;

class TemplateWriter {
public:
    void word(WORD value) { words_.push_back(value); }
    void dword(DWORD value) {
        word(LOWORD(value));
        word(HIWORD(value));
    }
    void text(const std::wstring& value) {
        for (wchar_t c : value) {
            word(static_cast<WORD>(c));
        }
        word(0);
    }
    void alignToDword() {
        if (words_.size() % 2 != 0) {
            word(0);
        }
    }
    std::vector<WORD> take() { return std::move(words_); }

private:
    std::vector<WORD> words_;
};

struct ItemClass {
    WORD atom = 0;             // a predefined class, or 0 for the named one
    const wchar_t* name = L""; // the registered class of a custom control
    DWORD style = 0;
    DWORD exStyle = 0;
};

ItemClass itemClass(const ControlTemplate& control) {
    switch (control.kind) {
    case ControlKind::PushButton:
        return {buttonClass, L"", BS_PUSHBUTTON | WS_TABSTOP, 0};
    case ControlKind::DefaultPushButton:
        return {buttonClass, L"", BS_DEFPUSHBUTTON | WS_TABSTOP, 0};
    case ControlKind::CheckBox:
        return {buttonClass, L"", BS_AUTOCHECKBOX | WS_TABSTOP, 0};
    case ControlKind::RadioButton:
        // The first of a group takes the tab stop; the arrow keys move within the group.
        return {
            buttonClass, L"",
            static_cast<DWORD>(BS_AUTORADIOBUTTON |
                               ((control.style & dialog::styleGroupStart) != 0 ? WS_TABSTOP : 0)),
            0};
    case ControlKind::GroupBox:
        return {
            buttonClass, L"",
            static_cast<DWORD>(BS_GROUPBOX |
                               ((control.style & dialog::styleAlignCentre) != 0 ? BS_CENTER : 0)),
            0};
    case ControlKind::StaticText: {
        DWORD align = SS_LEFT;
        if ((control.style & dialog::styleAlignRight) != 0) {
            align = SS_RIGHT;
        } else if ((control.style & dialog::styleAlignCentre) != 0) {
            align = SS_CENTER;
        }
        return {staticClass, L"", align, 0};
    }
    case ControlKind::Edit:
        return {
            editClass, L"",
            static_cast<DWORD>(ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP |
                               ((control.style & dialog::styleDigitsOnly) != 0 ? ES_NUMBER : 0)),
            WS_EX_CLIENTEDGE};
    case ControlKind::DropDownList:
        return {comboBoxClass, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0};
    case ControlKind::Icon:
        return {staticClass, L"", SS_ICON, 0};
    case ControlKind::Chart:
        return {0, chartWindowClass(), 0, 0};
    }
    return {staticClass, L"", SS_LEFT, 0};
}

// Whether the system has a font of this face.
bool fontInstalled(const std::wstring& face) {
    if (face.empty() || face.size() >= LF_FACESIZE) {
        return false;
    }
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    face.copy(wanted.lfFaceName, face.size());
    HDC screen = GetDC(nullptr);
    bool found = false;
    EnumFontFamiliesExW(
        screen, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

class Win32DialogHandle;
std::vector<Win32DialogHandle*>& openHandles() {
    static std::vector<Win32DialogHandle*> handles;
    return handles;
}

// The dialog handle the procedure works with, for the time of one modal run.
class Win32DialogHandle final : public dialog::Dialog {
public:
    Win32DialogHandle(const DialogTemplate& dialogTemplate, dialog::DialogProcedure& procedure,
                      window::Window* owner, Win32DialogBackend::OpenHook hook)
        : template_(dialogTemplate), procedure_(procedure), owner_(owner), hook_(std::move(hook)) {
        int32_t group = -1;
        int32_t groups = 0;
        radioGroups_.reserve(template_.controls.size());
        for (const ControlTemplate& control : template_.controls) {
            if (control.kind == ControlKind::RadioButton &&
                ((control.style & dialog::styleGroupStart) != 0 || group < 0)) {
                group = groups++;
            }
            radioGroups_.push_back(control.kind == ControlKind::RadioButton ? group : -1);
        }
    }
    Win32DialogHandle(const Win32DialogHandle&) = delete;
    Win32DialogHandle& operator=(const Win32DialogHandle&) = delete;

    [[nodiscard]] const DialogTemplate& dialogTemplate() const override { return template_; }
    [[nodiscard]] window::Window* owner() const override { return owner_; }

    void setCaption(std::string_view text) override {
        if (window_ != nullptr) {
            SetWindowTextW(window_, wideText(text).c_str());
        }
    }
    [[nodiscard]] std::string caption() const override { return windowText(window_); }

    void setItemText(int32_t id, std::string_view text) override {
        const ControlTemplate* control = template_.control(id);
        if (control == nullptr || control->kind == ControlKind::DropDownList ||
            control->kind == ControlKind::Icon || control->kind == ControlKind::Chart) {
            return;
        }
        // A text the program sets is no change by the user: no notification.
        quiet_ = true;
        SetWindowTextW(item(id), wideText(text).c_str());
        quiet_ = false;
        fitText(*control);
    }
    [[nodiscard]] std::string getItemText(int32_t id) const override {
        const ControlTemplate* control = template_.control(id);
        if (control == nullptr || control->kind == ControlKind::Icon ||
            control->kind == ControlKind::Chart) {
            return {};
        }
        // A drop-down list's window text is its chosen entry.
        return windowText(item(id));
    }

    void checkButton(int32_t id, bool checked) override {
        const ControlTemplate* control = template_.control(id);
        if (control == nullptr) {
            return;
        }
        if (control->kind == ControlKind::RadioButton && checked) {
            const int32_t group = radioGroup(id);
            for (size_t i = 0; i < template_.controls.size(); ++i) {
                if (radioGroups_[i] == group) {
                    SendMessageW(item(template_.controls[i].id), BM_SETCHECK, BST_UNCHECKED, 0);
                }
            }
        }
        if (control->kind == ControlKind::RadioButton || control->kind == ControlKind::CheckBox) {
            SendMessageW(item(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    [[nodiscard]] bool isButtonChecked(int32_t id) const override {
        return (hasKind(id, ControlKind::CheckBox) || hasKind(id, ControlKind::RadioButton)) &&
               SendMessageW(item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }

    void enableItem(int32_t id, bool enabled) override {
        if (template_.control(id) != nullptr) {
            EnableWindow(item(id), enabled ? TRUE : FALSE);
        }
    }
    [[nodiscard]] bool isItemEnabled(int32_t id) const override {
        HWND control = template_.control(id) != nullptr ? item(id) : nullptr;
        return control != nullptr && IsWindowEnabled(control) != FALSE;
    }

    void limitText(int32_t id, int32_t limit) override {
        if (hasKind(id, ControlKind::Edit)) {
            SendMessageW(item(id), EM_LIMITTEXT,
                         static_cast<WPARAM>(limit > 0 ? limit : defaultEditLimit), 0);
        }
    }

    int32_t comboAddString(int32_t id, std::string_view text) override {
        HWND combo = list(id);
        if (combo == nullptr) {
            return -1;
        }
        const std::wstring entry = wideText(text);
        const LRESULT index =
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
        return index >= 0 ? static_cast<int32_t>(index) : -1;
    }
    void comboSetSelection(int32_t id, int32_t index) override {
        if (HWND combo = list(id)) {
            const bool inRange = index >= 0 && index < comboCount(id);
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(inRange ? index : -1), 0);
        }
    }
    [[nodiscard]] int32_t comboGetSelection(int32_t id) const override {
        HWND combo = list(id);
        const LRESULT index = combo != nullptr ? SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
        return index >= 0 ? static_cast<int32_t>(index) : -1;
    }
    [[nodiscard]] int32_t comboCount(int32_t id) const override {
        HWND combo = list(id);
        const LRESULT count = combo != nullptr ? SendMessageW(combo, CB_GETCOUNT, 0, 0) : 0;
        return count > 0 ? static_cast<int32_t>(count) : 0;
    }
    [[nodiscard]] std::string comboGetText(int32_t id, int32_t index) const override {
        HWND combo = list(id);
        if (combo == nullptr || index < 0 || index >= comboCount(id)) {
            return {};
        }
        const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        if (length <= 0) {
            return {};
        }
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        const LRESULT copied = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                            reinterpret_cast<LPARAM>(text.data()));
        text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
        return utf8Text(text);
    }

    void setChartData(int32_t id, const dialog::ChartData& data) override {
        if (!hasKind(id, ControlKind::Chart)) {
            return;
        }
        dialog::ChartData& kept = charts_[id];
        kept = data;
        setChartWindowData(item(id), &kept);
    }

    bool setTimer(uint32_t id, uint32_t periodMs) override {
        return window_ != nullptr && SetTimer(window_, id, periodMs, nullptr) != 0;
    }
    void killTimer(uint32_t id) override {
        if (window_ != nullptr) {
            KillTimer(window_, id);
        }
    }

    void endDialog(int32_t result) override {
        if (ended_) {
            return;
        }
        ended_ = true;
        result_ = result;
        if (window_ != nullptr) {
            EndDialog(window_, result);
        }
    }

    // The dialog procedure's events.
    void opened(HWND window) {
        window_ = window;
        opened_ = true;
        openHandles().push_back(this);
        for (const ControlTemplate& control : template_.controls) {
            if (control.kind == ControlKind::Edit) {
                limitText(control.id, control.textLimit);
            }
            fitText(control);
        }
        procedure_.onInit(*this);
        if (!ended_ && hook_) {
            PostMessageW(window_, hookMessage, 0, 0);
        }
    }
    void command(int32_t id, int32_t notification) {
        if (!ended_ && !quiet_ && forwards(id, notification)) {
            procedure_.onCommand(*this, id, notification);
        }
    }
    void timer(uint32_t id) {
        if (!ended_) {
            procedure_.onTimer(*this, id);
        }
    }
    void runHook() {
        if (!ended_ && hook_) {
            Win32DialogBackend::OpenHook hook = std::move(hook_);
            hook(window_, *this);
        }
    }
    void destroyed() {
        procedure_.onDestroy(*this);
        for (auto& [id, data] : charts_) {
            setChartWindowData(item(id), nullptr);
        }
        std::vector<Win32DialogHandle*>& handles = openHandles();
        if (!handles.empty() && handles.back() == this) {
            handles.pop_back();
        }
        window_ = nullptr;
    }

    [[nodiscard]] bool wasOpened() const { return opened_; }
    [[nodiscard]] bool ended() const { return ended_; }
    [[nodiscard]] int32_t result() const { return result_; }
    [[nodiscard]] HWND window() const { return window_; }

private:
    // The control's rectangle in the dialog's client pixels.
    [[nodiscard]] RECT pixelRect(const ControlTemplate& control) const {
        RECT rect{control.x, control.y, control.x + control.width, control.y + control.height};
        MapDialogRect(window_, &rect);
        return rect;
    }

    // Widens a label, check box or radio button whose text the font makes longer than its
    // template width, into the free room on its right: a face that stands in for the one the
    // template was drawn with is often wider.
    void fitText(const ControlTemplate& control) {
        const bool button =
            control.kind == ControlKind::CheckBox || control.kind == ControlKind::RadioButton;
        const bool label =
            control.kind == ControlKind::StaticText &&
            (control.style & (dialog::styleAlignRight | dialog::styleAlignCentre)) == 0;
        HWND widget = control.id != dialog::idStatic ? item(control.id) : nullptr;
        if (widget == nullptr) {
            // Labels nobody addresses share one id: find this one by its place.
            for (size_t i = 0; i < template_.controls.size(); ++i) {
                if (&template_.controls[i] == &control) {
                    widget = nthChild(i);
                }
            }
        }
        if ((!button && !label) || widget == nullptr) {
            return;
        }
        const std::wstring text = wideText(windowText(widget));
        HDC dc = GetDC(widget);
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0)));
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(widget, dc);
        // A button is measured as Qt asks a check box for its size: its box, the gap and the
        // text, by the control itself where it can say (or by the box's size and the gap), and
        // the focus frame drawn around the text on both sides. The prefix character takes no
        // room of its own.
        int needed = extent.cx + 2;
        if (button) {
            SIZE ideal{};
            const bool told = SendMessageW(widget, BCM_GETIDEALSIZE, 0,
                                           reinterpret_cast<LPARAM>(&ideal)) != FALSE;
            needed = std::max<int>(extent.cx + GetSystemMetrics(SM_CXMENUCHECK) + 6,
                                   told ? ideal.cx : 0) +
                     2 * (GetSystemMetrics(SM_CXFOCUSBORDER) + 1);
        }
        const RECT own = pixelRect(control);
        if (needed <= own.right - own.left) {
            return;
        }
        constexpr int framePadding = 4; // pixels
        RECT client;
        GetClientRect(window_, &client);
        LONG limit = client.right - framePadding;
        for (const ControlTemplate& other : template_.controls) {
            if (&other == &control) {
                continue;
            }
            const RECT rect = pixelRect(other);
            if (other.kind == ControlKind::GroupBox) {
                if (rect.left <= own.left && rect.right >= own.right && rect.top <= own.top &&
                    rect.bottom >= own.bottom) {
                    limit = std::min(limit, rect.right - framePadding);
                }
            } else if (rect.left > own.left && rect.top < own.bottom && rect.bottom > own.top) {
                limit = std::min(limit, rect.left - 1);
            }
        }
        const LONG width = std::max(own.right - own.left, std::min<LONG>(needed, limit - own.left));
        SetWindowPos(widget, nullptr, 0, 0, width, own.bottom - own.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The dialog's child window made from the template's control at this index.
    [[nodiscard]] HWND nthChild(size_t index) const {
        HWND child = GetWindow(window_, GW_CHILD);
        for (size_t i = 0; child != nullptr && i < index; ++i) {
            child = GetWindow(child, GW_HWNDNEXT);
        }
        return child;
    }

    static std::string windowText(HWND window) {
        if (window == nullptr) {
            return {};
        }
        const int length = GetWindowTextLengthW(window);
        if (length <= 0) {
            return {};
        }
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        const int copied = GetWindowTextW(window, text.data(), length + 1);
        text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
        return utf8Text(text);
    }

    // The commands of the portable model: a click of a button, a new choice in a list, a
    // changed edit. The standard buttons' commands also come from Enter, Escape and the close
    // box, with or without such a button.
    [[nodiscard]] bool forwards(int32_t id, int32_t notification) const {
        const ControlTemplate* control = template_.control(id);
        if (control == nullptr) {
            return (id == dialog::idOk || id == dialog::idCancel) &&
                   notification == dialog::notifyClicked;
        }
        switch (control->kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            return notification == dialog::notifyClicked;
        case ControlKind::DropDownList:
            return notification == dialog::notifySelectionChanged;
        case ControlKind::Edit:
            return notification == dialog::notifyTextChanged;
        case ControlKind::GroupBox:
        case ControlKind::StaticText:
        case ControlKind::Icon:
        case ControlKind::Chart:
            return false;
        }
        return false;
    }

    [[nodiscard]] HWND item(int32_t id) const {
        return window_ != nullptr ? GetDlgItem(window_, id) : nullptr;
    }
    [[nodiscard]] bool hasKind(int32_t id, ControlKind kind) const {
        const ControlTemplate* control = template_.control(id);
        return control != nullptr && control->kind == kind;
    }
    [[nodiscard]] HWND list(int32_t id) const {
        return hasKind(id, ControlKind::DropDownList) ? item(id) : nullptr;
    }
    [[nodiscard]] int32_t radioGroup(int32_t id) const {
        for (size_t i = 0; i < template_.controls.size(); ++i) {
            if (template_.controls[i].id == id) {
                return radioGroups_[i];
            }
        }
        return -1;
    }

    DialogTemplate template_;
    dialog::DialogProcedure& procedure_;
    window::Window* owner_;
    Win32DialogBackend::OpenHook hook_;
    std::vector<int32_t> radioGroups_; // per control: its radio group, -1 for the rest
    std::map<int32_t, dialog::ChartData> charts_;
    HWND window_ = nullptr;
    bool opened_ = false;
    bool ended_ = false;
    bool quiet_ = false;
    int32_t result_ = 0;
};

INT_PTR CALLBACK dialogProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lparam);
        reinterpret_cast<Win32DialogHandle*>(lparam)->opened(window);
        return TRUE; // the focus goes to the first control that takes it
    }
    auto* handle = reinterpret_cast<Win32DialogHandle*>(GetWindowLongPtrW(window, DWLP_USER));
    if (handle == nullptr) {
        return FALSE;
    }
    switch (message) {
    case WM_COMMAND:
        handle->command(LOWORD(wparam), HIWORD(wparam));
        return TRUE;
    case WM_TIMER:
        handle->timer(static_cast<uint32_t>(wparam));
        return TRUE;
    case hookMessage:
        handle->runHook();
        return TRUE;
    case WM_DESTROY:
        handle->destroyed();
        SetWindowLongPtrW(window, DWLP_USER, 0);
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

std::vector<WORD> buildDialogTemplate(const DialogTemplate& dialogTemplate,
                                      const std::wstring& fontName) {
    TemplateWriter out;
    out.word(1);      // dlgVer
    out.word(0xFFFF); // signature: the extended form
    out.dword(0);     // helpID
    out.dword(0);     // exStyle
    out.dword(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    out.word(static_cast<WORD>(dialogTemplate.controls.size()));
    out.word(0); // x, y: DS_CENTER places it
    out.word(0);
    out.word(static_cast<WORD>(dialogTemplate.width));
    out.word(static_cast<WORD>(dialogTemplate.height));
    out.word(0); // no menu
    out.word(0); // the dialog class
    out.text(wideText(dialogTemplate.title));
    out.word(static_cast<WORD>(dialogTemplate.pointSize > 0 ? dialogTemplate.pointSize : 8));
    out.word(FW_NORMAL);
    out.word(MAKEWORD(FALSE, DEFAULT_CHARSET)); // italic, charset
    out.text(fontName);

    bool inRadioGroup = false;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        const ItemClass cls = itemClass(control);
        DWORD style = WS_CHILD | WS_VISIBLE | cls.style;
        if ((control.style & dialog::styleDisabled) != 0) {
            style |= WS_DISABLED;
        }
        // A group runs from one WS_GROUP control to the next: every control but a radio
        // button that continues a group starts one, so the arrow keys stay inside a group.
        const bool continuesGroup = control.kind == ControlKind::RadioButton && inRadioGroup &&
                                    (control.style & dialog::styleGroupStart) == 0;
        if (!continuesGroup) {
            style |= WS_GROUP;
        }
        inRadioGroup = control.kind == ControlKind::RadioButton;

        out.alignToDword();
        out.dword(0); // helpID
        out.dword(cls.exStyle);
        out.dword(style);
        out.word(static_cast<WORD>(control.x));
        out.word(static_cast<WORD>(control.y));
        out.word(static_cast<WORD>(control.width));
        out.word(static_cast<WORD>(control.height));
        out.dword(static_cast<DWORD>(control.id));
        if (cls.atom != 0) {
            out.word(0xFFFF);
            out.word(cls.atom);
        } else {
            out.text(cls.name);
        }
        if (control.kind == ControlKind::Icon) {
            out.word(0xFFFF); // the ICON resource by its number
            out.word(static_cast<WORD>(control.iconId));
        } else {
            out.text(wideText(control.text));
        }
        out.word(0); // no creation data
    }
    return out.take();
}

HWND openDialogWindow() {
    const std::vector<Win32DialogHandle*>& handles = openHandles();
    return handles.empty() ? nullptr : handles.back()->window();
}

Win32DialogBackend::Win32DialogBackend(HWND defaultOwner, OwnerWindow ownerWindow)
    : defaultOwner_(defaultOwner), ownerWindow_(std::move(ownerWindow)) {}

void Win32DialogBackend::whenOpened(int32_t templateId, OpenHook hook) {
    hooks_[templateId].push_back(std::move(hook));
}

int32_t Win32DialogBackend::runModal(const DialogTemplate& dialogTemplate,
                                     dialog::DialogProcedure& procedure, window::Window* owner) {
    HWND parent = openDialogWindow();
    if (parent == nullptr && ownerWindow_) {
        parent = ownerWindow_(owner);
    }
    if (parent == nullptr && defaultOwner_ != nullptr && IsWindow(defaultOwner_) != FALSE) {
        parent = defaultOwner_;
    }

    OpenHook hook;
    auto queued = hooks_.find(dialogTemplate.id);
    if (queued != hooks_.end() && !queued->second.empty()) {
        hook = std::move(queued->second.front());
        queued->second.erase(queued->second.begin());
    }

    std::wstring font = wideText(dialogTemplate.fontName);
    if (!fontInstalled(font)) {
        font = fallbackFont;
    }
    const std::vector<WORD> image = buildDialogTemplate(dialogTemplate, font);
    Win32DialogHandle handle(dialogTemplate, procedure, owner, std::move(hook));
    const INT_PTR shown = DialogBoxIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(image.data()), parent,
        dialogProcedure, reinterpret_cast<LPARAM>(&handle));
    if (shown == -1 && !handle.wasOpened()) {
        std::fprintf(stderr, "Quor31: the dialog \"%s\" could not be created (error %lu)\n",
                     dialogTemplate.title.c_str(), GetLastError());
        return 0;
    }
    // Taken down by someone else (its owner went away): the run ends with 0.
    return handle.ended() ? handle.result() : 0;
}

} // namespace platform::win32

} // namespace quorvane
