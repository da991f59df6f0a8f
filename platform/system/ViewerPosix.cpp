// The viewer is started with posix_spawnp, which searches PATH and reports a program it cannot
// start (none found, not executable) as a failure, in place of a fork whose exec could fail
// unseen. The viewer gets a session of its own, as a program started from the desktop would, and
// reads nothing from our standard input. It is our child until it ends, so a small detached
// thread waits for it: otherwise each viewer that ends would stay behind as our zombie. That
// thread takes no signals; they belong to the threads that expect them.
#include "platform/system/Viewer.h"
#include "platform/system/ViewerNative.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quorvane {

namespace platform::system {
namespace {

void* reapViewer(void* child) {
    const pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(child));
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// Starts the thread that waits for the viewer. Should no thread be had, the viewer still runs;
// it lingers as a zombie from its end until ours, which is all that is lost.
void reapInTheBackground(pid_t child) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    pthread_create(&thread, &attributes, reapViewer,
                   reinterpret_cast<void*>(static_cast<intptr_t>(child)));
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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

bool startViewer(const std::string& path) {
    char viewer[] = "xdg-open";
    char* const argv[] = {viewer, const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, viewer, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return false;
    }
    reapInTheBackground(child);
    return true;
}

bool startTextViewer(const std::string& fileName) {
    return startViewer(fileName);
}

const char* viewerMissingReason() {
    return "no viewer could be started (xdg-open is missing)";
}

} // namespace platform::system

} // namespace quorvane
