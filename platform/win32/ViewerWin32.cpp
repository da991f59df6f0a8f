// Opening a document on Windows: the shell's own association (the browser for the help page),
// and Notepad for the read-me, as the installer has always started it. Every path goes through
// the wide calls.
#include "platform/system/Viewer.h"
#include "platform/system/ViewerNative.h"
#include "platform/win32/ModulePath.h"
#include "platform/win32/WideText.h"

#include <windows.h>
// The other Windows headers build on the types of windows.h.
#include <shellapi.h>
#include <shlwapi.h>

namespace quorvane {

namespace platform::system {

using win32::utf8Text;
using win32::wideText;

namespace {

// ShellExecute reports success with a value above 32.
bool shellOpen(const std::wstring& target) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED));
    return result > 32;
}

// Starts the command line in the current directory without waiting for it; its handles are
// closed at once.
bool startProcess(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMAXIMIZED;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process) == 0) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// A file URL with a section ("file:///C:/Quorvane/quor31.html#linking"): the shell would open
// the file and drop the section, so the program that opens web pages gets the whole URL.
bool openUrl(const std::wstring& url) {
    wchar_t program[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (AssocQueryStringW(ASSOCF_NOTRUNCATE, ASSOCSTR_EXECUTABLE, L".html", L"open", program,
                          &length) == S_OK &&
        startProcess(L"\"" + std::wstring(program) + L"\" \"" + url + L"\"")) {
        return true;
    }
    return shellOpen(url);
}

} // namespace

std::string programDirectory() {
    const std::wstring path = win32::programFile();
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : utf8Text(path.substr(0, slash));
}

bool startViewer(const std::string& path) {
    const std::wstring target = wideText(path);
    if (path.rfind("file:", 0) == 0) {
        return openUrl(target);
    }
    return shellOpen(target);
}

// "notepad.exe Readme.txt", maximized; where Notepad cannot be started, whatever the shell
// opens text files with.
bool startTextViewer(const std::string& fileName) {
    const std::wstring name = wideText(fileName);
    const std::wstring argument =
        name.find(L' ') == std::wstring::npos ? name : L"\"" + name + L"\"";
    return startProcess(L"notepad.exe " + argument) || shellOpen(name);
}

const char* viewerMissingReason() {
    return "Windows has no program to open it";
}

} // namespace platform::system

} // namespace quorvane
