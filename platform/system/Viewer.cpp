// The viewer is started by a double fork: the child forks the viewer and leaves at once, so the
// viewer belongs to init and never lingers as our zombie, and we wait only for the short-lived
// child. Between fork and exec only async-signal-safe calls are made (the viewer's path is found
// before forking), since the program has other threads.
#include "platform/system/Viewer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform::system {
namespace {

std::mutex viewerMutex;
std::function<bool(const std::string&)>& viewerForTesting() {
    static std::function<bool(const std::string&)> viewer;
    return viewer;
}

// The first executable "xdg-open" along $PATH (default /usr/local/bin:/usr/bin:/bin).
std::string findViewer() {
    const char* path = std::getenv("PATH");
    std::string_view folders =
        path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        size_t end = folders.find(':');
        std::string_view folder = folders.substr(0, end);
        folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
        if (folder.empty() || folder.front() != '/') {
            continue; // relative entries would depend on where we happen to be
        }
        std::string candidate = std::string(folder) + "/xdg-open";
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

} // namespace

std::string programDirectory() {
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return {};
    }
    std::string program(buffer.data(), static_cast<size_t>(length));
    size_t slash = program.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : program.substr(0, slash);
}

bool openWithViewer(const std::string& path) {
    {
        std::lock_guard<std::mutex> guard(viewerMutex);
        if (viewerForTesting()) {
            return viewerForTesting()(path);
        }
    }
    std::string viewer = findViewer();
    if (viewer.empty()) {
        return false;
    }
    char* const argv[] = {const_cast<char*>(viewer.c_str()), const_cast<char*>(path.c_str()),
                          nullptr};
    pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            int nothing = open("/dev/null", O_RDONLY);
            if (nothing >= 0) {
                dup2(nothing, STDIN_FILENO);
            }
            setsid();
            execv(argv[0], argv);
            _exit(127);
        }
        _exit(grandchild > 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void setViewerForTesting(std::function<bool(const std::string&)> viewer) {
    std::lock_guard<std::mutex> guard(viewerMutex);
    viewerForTesting() = std::move(viewer);
}

} // namespace platform::system
