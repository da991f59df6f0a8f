// A test's eyes on the Windows desktop, for the scripts that drive the programs with keys:
//   box-probe box [timeoutMs]    waits for a message box of the caption "Quorvane 3.14" on the
//                                screen and prints its window handle and then what it shows,
//                                two lines of UTF-8:
//                                  <icon>|<buttons>|<text>   (line breaks of the text as "\n")
//                                icon: Question, Information, Warning, Error or None, told by
//                                comparing the box's icon with the system's own; buttons: the
//                                box's push buttons in their order, "Yes No" or "OK".
//   box-probe gone <handle> [timeoutMs]
//                                waits until that box has gone from the screen.
//   box-probe focused <handle> [timeoutMs]
//                                brings that box to the front and waits until it is the
//                                foreground window, where the keys typed go.
//   box-probe window <title> [timeoutMs]
//                                waits for a visible top-level window whose title is <title>
//                                and prints its class and its client area on the screen:
//                                  <class> <left> <top> <right> <bottom>
//   box-probe shown <class> [timeoutMs]
//                                waits for a visible top-level window of the class (a popup
//                                menu is "#32768", a tip "tooltips_class32") and prints its
//                                place on the screen: <left> <top> <right> <bottom>
//   box-probe hidden <class> [timeoutMs]
//                                waits until no window of the class is visible.
//   box-probe close <title>      closes the window of that title as its close box does.
//   box-probe link <file.lnk>    prints the target of a shell link as the shell starts it (from
//                                its item list) and its working directory, one to a line.
// Exit code 0 when found, 1 on a time-out or a failure (with why on standard error).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>
// The other Windows headers build on the types of windows.h.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace quorvane {

namespace {

constexpr const wchar_t* caption = L"Quorvane 3.14";
constexpr int iconItems[] = {0x14, 0x440}; // the message box's icon: Windows', Wine's
constexpr int textItem = 0xFFFF;           // and its text
constexpr DWORD pollMs = 50;

std::string utf8(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size_t(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

std::wstring wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(size > 0 ? size_t(size) : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    out.resize(out.size() - 1);
    return out;
}

std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(size_t(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    text.resize(size_t(length));
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The box's icon is another process's, which this one cannot read: it is told by what the
// screen shows, compared with each of the system's icons drawn on the same background. The
// system's icons by their numbers: IDI_ERROR 32513, IDI_QUESTION 32514, IDI_WARNING 32515,
// IDI_INFORMATION 32516.
constexpr int iconSide = 32; // pixels: a message box shows the system's large icons

// The pixels of a square: from the screen at (x, y), or, with an icon, that icon drawn over the
// background colour.
std::vector<COLORREF> square(int x, int y, HICON icon, COLORREF background) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, iconSide, iconSide);
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (icon == nullptr) {
        BitBlt(memory, 0, 0, iconSide, iconSide, screen, x, y, SRCCOPY);
    } else {
        HBRUSH brush = CreateSolidBrush(background);
        const RECT all{0, 0, iconSide, iconSide};
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        DrawIconEx(memory, 0, 0, icon, iconSide, iconSide, 0, nullptr, DI_NORMAL);
    }
    std::vector<COLORREF> pixels;
    for (int row = 0; row < iconSide; ++row) {
        for (int column = 0; column < iconSide; ++column) {
            pixels.push_back(GetPixel(memory, column, row));
        }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

const char* iconName(HWND box) {
    HWND control = nullptr;
    for (int item : iconItems) {
        if (control == nullptr && GetDlgItem(box, item) != nullptr &&
            IsWindowVisible(GetDlgItem(box, item))) {
            control = GetDlgItem(box, item);
        }
    }
    if (control == nullptr) {
        return "None";
    }
    RECT place;
    GetWindowRect(control, &place);
    const std::vector<COLORREF> shown = square(place.left, place.top, nullptr, 0);
    const struct {
        WORD id;
        const char* name;
    } known[] = {{32514, "Question"}, {32516, "Information"}, {32515, "Warning"}, {32513, "Error"}};
    const char* best = "Unknown";
    size_t fewest = shown.size() / 8; // more pixels than this apart is another picture
    for (const auto& icon : known) {
        const std::vector<COLORREF> drawn =
            square(0, 0, LoadIconW(nullptr, MAKEINTRESOURCEW(icon.id)), shown[0]);
        size_t apart = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            apart += drawn[i] != shown[i] ? 1 : 0;
        }
        if (apart < fewest) {
            fewest = apart;
            best = icon.name;
        }
    }
    return best;
}

std::string buttons(HWND box) {
    std::string out;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        const int kind = style & BS_TYPEMASK;
        if (className(child) == L"Button" && IsWindowVisible(child) &&
            (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON)) {
            std::wstring text = windowText(child);
            std::wstring plain;
            for (wchar_t c : text) {
                if (c != L'&') {
                    plain += c;
                }
            }
            out += (out.empty() ? "" : " ") + utf8(plain);
        }
    }
    return out;
}

struct Search {
    const wchar_t* title; // null: any title
    const wchar_t* kind;  // null: any class
    HWND found;
};

BOOL CALLBACK findWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (IsWindowVisible(window) &&
        (search->title == nullptr || windowText(window) == search->title) &&
        (search->kind == nullptr || className(window) == search->kind)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND waitFor(const wchar_t* title, const wchar_t* kind, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        Search search{title, kind, nullptr};
        EnumWindows(findWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || GetTickCount() - start >= timeoutMs) {
            return search.found;
        }
        Sleep(pollMs);
    }
}

int fail(const char* why) {
    std::fprintf(stderr, "box-probe: %s\n", why);
    return 1;
}

int probeBox(DWORD timeoutMs) {
    HWND box = waitFor(caption, L"#32770", timeoutMs);
    if (box == nullptr) {
        return fail("no message box appeared");
    }
    // The box fills in its texts as it opens: read once it has its buttons.
    for (int i = 0; i < 40 && buttons(box).empty(); ++i) {
        Sleep(pollMs);
    }
    wchar_t text[2048] = {};
    GetDlgItemTextW(box, textItem, text, 2048);
    std::string line;
    for (char c : utf8(text)) {
        line += c == '\n' ? std::string("\\n") : c == '\r' ? std::string() : std::string(1, c);
    }
    // Read off the screen: until the box has been drawn there, its icon is none of the known.
    const char* icon = iconName(box);
    for (int i = 0; i < 60 && std::strcmp(icon, "Unknown") == 0; ++i) {
        Sleep(pollMs);
        icon = iconName(box);
    }
    std::printf("%llx\n%s|%s|%s\n", static_cast<unsigned long long>(uintptr_t(box)), icon,
                buttons(box).c_str(), line.c_str());
    return 0;
}

HWND handleOf(const std::string& text) {
    return reinterpret_cast<HWND>(uintptr_t(std::strtoull(text.c_str(), nullptr, 16)));
}

int probeGone(HWND box, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (IsWindow(box) && IsWindowVisible(box)) {
        if (GetTickCount() - start >= timeoutMs) {
            return fail("the message box is still there");
        }
        Sleep(pollMs);
    }
    return 0;
}

int probeFocused(HWND box, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (GetForegroundWindow() == box) {
            return 0;
        }
        SetForegroundWindow(box); // as a click on it would
        if (GetTickCount() - start >= timeoutMs) {
            return fail("no message box has the focus");
        }
        Sleep(pollMs);
    }
}

int probeWindow(const char* title, DWORD timeoutMs) {
    HWND window = waitFor(wide(title).c_str(), nullptr, timeoutMs);
    if (window == nullptr) {
        return fail("no such window appeared");
    }
    RECT client;
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    std::printf("%s %ld %ld %ld %ld\n", utf8(className(window)).c_str(), client.left, client.top,
                client.right, client.bottom);
    return 0;
}

int probeShown(const char* kind, DWORD timeoutMs) {
    HWND window = waitFor(nullptr, wide(kind).c_str(), timeoutMs);
    if (window == nullptr) {
        return fail("no window of the class appeared");
    }
    RECT place;
    GetWindowRect(window, &place);
    std::printf("%ld %ld %ld %ld\n", place.left, place.top, place.right, place.bottom);
    return 0;
}

int probeHidden(const char* kind, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (waitFor(nullptr, wide(kind).c_str(), 0) != nullptr) {
        if (GetTickCount() - start >= timeoutMs) {
            return fail("a window of the class is still shown");
        }
        Sleep(pollMs);
    }
    return 0;
}

int probeClose(const char* title) {
    HWND window = waitFor(wide(title).c_str(), nullptr, 0);
    if (window == nullptr) {
        return fail("no such window");
    }
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
}

int probeLink(const char* file) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        return fail("no component object library");
    }
    IShellLinkW* link = nullptr;
    IPersistFile* store = nullptr;
    int code = 1;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&store))) &&
        SUCCEEDED(store->Load(wide(file).c_str(), STGM_READ))) {
        LPITEMIDLIST items = nullptr;
        wchar_t target[MAX_PATH] = {};
        wchar_t folder[MAX_PATH] = {};
        if (SUCCEEDED(link->GetIDList(&items)) && SHGetPathFromIDListW(items, target) &&
            SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH))) {
            std::printf("%s\n%s\n", utf8(target).c_str(), utf8(folder).c_str());
            code = 0;
        }
        CoTaskMemFree(items);
    }
    if (store != nullptr) {
        store->Release();
    }
    if (link != nullptr) {
        link->Release();
    }
    CoUninitialize();
    return code == 0 ? 0 : fail("the link cannot be read");
}

} // namespace

} // namespace quorvane

using namespace quorvane;

int main() {
    // The arguments as UTF-8, whatever the code page: link paths are named outside it.
    int argc = 0;
    wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(utf8(wideArgs[i]));
    }
    LocalFree(wideArgs);
    if (args.size() < 2) {
        return fail("usage: box-probe box|gone|focused|window|shown|hidden|close|link ...");
    }
    const auto timeout = [&](size_t at) {
        return args.size() > at ? DWORD(std::atoi(args[at].c_str())) : DWORD(20000);
    };
    const std::string& what = args[1];
    if (what == "box") {
        return probeBox(timeout(2));
    }
    if (what == "gone" && args.size() > 2) {
        return probeGone(handleOf(args[2]), timeout(3));
    }
    if (what == "focused" && args.size() > 2) {
        return probeFocused(handleOf(args[2]), timeout(3));
    }
    if (what == "window" && args.size() > 2) {
        return probeWindow(args[2].c_str(), timeout(3));
    }
    if (what == "shown" && args.size() > 2) {
        return probeShown(args[2].c_str(), timeout(3));
    }
    if (what == "hidden" && args.size() > 2) {
        return probeHidden(args[2].c_str(), timeout(3));
    }
    if (what == "close" && args.size() > 2) {
        return probeClose(args[2].c_str());
    }
    if (what == "link" && args.size() > 2) {
        return probeLink(args[2].c_str());
    }
    return fail("usage: box-probe box|gone|focused|window|shown|hidden|close|link ...");
}
