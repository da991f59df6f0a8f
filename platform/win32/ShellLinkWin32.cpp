// Start-Menu links on Windows are the shell's own link files, made with the shell link object
// (IShellLinkW) and stored through its file-storage interface (IPersistFile), every path as
// UTF-16. The Start Menu shows a folder of the programs folder as a submenu by itself, so there
// is no menu to register.
#include "platform/system/ShellLink.h"
#include "platform/win32/WideText.h"

#include <windows.h>
// The other Windows headers build on the types of windows.h.
#include <objbase.h>
#include <shlobj.h>

namespace quorvane {

namespace platform::system {

using win32::wideText;

namespace {

// The component object library for the calling thread, for as long as the object lives.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    // A thread already in another apartment still has the library.
    [[nodiscard]] bool ready() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

template <typename Interface>
void release(Interface*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

bool endsWithNoCase(const std::wstring& text, std::wstring_view end) {
    return text.size() >= end.size() &&
           CompareStringOrdinal(text.data() + text.size() - end.size(),
                                static_cast<int>(end.size()), end.data(),
                                static_cast<int>(end.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

// Links here are not desktop entries.
std::optional<std::string> desktopEntryText(const ShellLink&) {
    return std::nullopt;
}

bool saveShellLink(const ShellLink& link, const std::string& file) {
    const std::wstring path = wideText(file);
    if (path.empty() || path.size() >= MAX_PATH) {
        return false;
    }
    ComScope com;
    if (!com.ready()) {
        return false;
    }
    IShellLinkW* shellLink = nullptr;
    IPersistFile* store = nullptr;
    bool saved = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shellLink))) &&
        SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&store)))) {
        saved =
            SUCCEEDED(shellLink->SetWorkingDirectory(wideText(link.workingDirectory).c_str())) &&
            SUCCEEDED(shellLink->SetPath(wideText(link.target).c_str())) &&
            SUCCEEDED(shellLink->SetDescription(wideText(link.comment).c_str()));
        // Only a program or an icon file can give a link its icon.
        const std::wstring icon = wideText(link.icon);
        if (saved && (endsWithNoCase(icon, L".ico") || endsWithNoCase(icon, L".exe"))) {
            shellLink->SetIconLocation(icon.c_str(), 0);
        }
        // Stored as the object's current file, as a link always has been.
        saved = saved && SUCCEEDED(store->Save(path.c_str(), TRUE));
    }
    release(store);
    release(shellLink);
    return saved;
}

std::string desktopFileId(std::string_view pathBelowProgramsFolder) {
    return std::string(pathBelowProgramsFolder);
}

bool registerMenuFolder(const std::string&, std::string_view, const std::vector<std::string>&) {
    return true;
}

void unregisterMenuFolder(const std::string&) {}

std::string menuDirectoryEntryPath(const std::string&) {
    return {};
}

std::string menuMergeFilePath(const std::string&) {
    return {};
}

} // namespace platform::system

} // namespace quorvane
