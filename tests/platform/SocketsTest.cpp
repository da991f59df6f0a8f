// The built-in socket library over loopback, and loading socket libraries by name and by path.

#include "platform/sockets/SocketApi.h"
#include "platform/window/HeadlessWindow.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace quorvane {

namespace {

using namespace platform::sockets;
using platform::window::HeadlessWindow;
using platform::window::Window;
using namespace std::chrono_literals;

constexpr auto eventGuard = 5s;    // generous: an expected notification arrives long before
constexpr auto settleTime = 150ms; // long enough for a wrong extra notification to show up

constexpr const char* functionNames[] = {
    "WSAGetLastError", "WSAAsyncSelect", "WSAStartup", "WSACleanup", "gethostbyname", "gethostname",
    "closesocket",     "inet_addr",      "htons",      "recv",       "send",          "socket",
    "listen",          "bind",           "accept",     "connect",
};

std::string fixturePath(const char* name) {
    return std::string(QUOR_BINARY_DIR) + "/tests/fixtures/" + name;
}

template <typename Field>
void bindFunction(const SocketLibrary& library, const char* name, Field& field) {
    field = reinterpret_cast<Field>(library.symbol(name));
}

SocketApi bindAll(const SocketLibrary& library) {
    SocketApi api;
    bindFunction(library, "WSAGetLastError", api.WSAGetLastError);
    bindFunction(library, "WSAAsyncSelect", api.WSAAsyncSelect);
    bindFunction(library, "WSAStartup", api.WSAStartup);
    bindFunction(library, "WSACleanup", api.WSACleanup);
    bindFunction(library, "gethostbyname", api.gethostbyname);
    bindFunction(library, "gethostname", api.gethostname);
    bindFunction(library, "closesocket", api.closesocket);
    bindFunction(library, "inet_addr", api.inet_addr);
    bindFunction(library, "htons", api.htons);
    bindFunction(library, "recv", api.recv);
    bindFunction(library, "send", api.send);
    bindFunction(library, "socket", api.socket);
    bindFunction(library, "listen", api.listen);
    bindFunction(library, "bind", api.bind);
    bindFunction(library, "accept", api.accept);
    bindFunction(library, "connect", api.connect);
    return api;
}

constexpr uint32_t acceptMessage = platform::window::msgAccept;
constexpr uint32_t slotMessage = platform::window::msgSocketBase;

class RecordingWindow;

// The posts reach the recorder when they are made, not when the loop dispatches them: a
// notification posted before closesocket returned is no post after the close.
class PostRecordingWindow final : public HeadlessWindow {
public:
    explicit PostRecordingWindow(RecordingWindow& recorder);
    void postMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    static intptr_t ignore(Window&, uint32_t, uintptr_t, intptr_t) { return 0; }
    RecordingWindow& recorder_;
};

// A headless window whose loop runs on a thread of its own, so that its sockets are watched,
// and which records every notification as it is posted, noticing those for sockets the test
// has already closed.
class RecordingWindow {
public:
    struct Posted {
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
    };

    RecordingWindow() : window_(*this) {
        loop_ = std::thread([this] { window_.run(); });
    }
    ~RecordingWindow() {
        window_.postQuit(0);
        loop_.join();
    }

    Window* get() { return &window_; }

    void record(uint32_t message, uintptr_t wparam, intptr_t lparam) {
        if (message != acceptMessage && (message < slotMessage || message > slotMessage + 4)) {
            return; // the window's own messages (create, paint) are not notifications
        }
        std::lock_guard lock(mutex_);
        posted_.push_back({message, wparam, lparam});
        if (closed_.count(wparam) != 0) {
            ++postsAfterClose_;
        }
        changed_.notify_all();
    }

    size_t count(uint32_t message, Socket s, int32_t event) {
        std::lock_guard lock(mutex_);
        return countLocked(message, s, event);
    }

    // Waits until at least n such messages have come; false when they do not come in time.
    bool waitFor(uint32_t message, Socket s, int32_t event, size_t n = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, eventGuard,
                                 [&] { return countLocked(message, s, event) >= n; });
    }

    // The error of the first such message; -1 when there is none.
    int errorOf(uint32_t message, Socket s, int32_t event) {
        std::lock_guard lock(mutex_);
        for (const Posted& p : posted_) {
            if (p.message == message && p.wparam == s && selectEvent(p.lparam) == event) {
                return selectError(p.lparam);
            }
        }
        return -1;
    }

    size_t total() {
        std::lock_guard lock(mutex_);
        return posted_.size();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        posted_.clear();
    }

    void markClosed(Socket s) {
        std::lock_guard lock(mutex_);
        closed_.insert(s);
    }
    void markOpen(Socket s) {
        std::lock_guard lock(mutex_);
        closed_.erase(s);
    }
    int postsAfterClose() {
        std::lock_guard lock(mutex_);
        return postsAfterClose_;
    }

private:
    size_t countLocked(uint32_t message, Socket s, int32_t event) const {
        return static_cast<size_t>(std::count_if(posted_.begin(), posted_.end(), [&](auto& p) {
            return p.message == message && p.wparam == s && selectEvent(p.lparam) == event;
        }));
    }

    PostRecordingWindow window_;
    std::thread loop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Posted> posted_;
    std::set<uintptr_t> closed_;
    int postsAfterClose_ = 0;
};

PostRecordingWindow::PostRecordingWindow(RecordingWindow& recorder)
    : HeadlessWindow(16, 16, &PostRecordingWindow::ignore), recorder_(recorder) {}

void PostRecordingWindow::postMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    recorder_.record(message, wparam, lparam);
    HeadlessWindow::postMessage(message, wparam, lparam);
}

TEST(SocketLibraryTest, TheDefaultNameBindsTheBuiltInLibraryWhateverItsCase) {
    for (const char* name : {"wsock32.DLL", "WSOCK32.DLL", "wsock32.dll", "WSock32.Dll"}) {
        SCOPED_TRACE(name);
        SocketLibrary* library = SocketLibrary::load(name);
        ASSERT_NE(library, nullptr);
        for (const char* function : functionNames) {
            EXPECT_NE(library->symbol(function), nullptr) << function;
        }
        // Symbol names are exact, as the platform's lookup is.
        EXPECT_EQ(library->symbol("RECV"), nullptr);
        EXPECT_EQ(library->symbol("WSAConnect"), nullptr);
        SocketLibrary::unload(library);
    }
}

TEST(SocketLibraryTest, ALibraryThatCannotBeFoundDoesNotLoad) {
    for (const char* name :
         {"no-such-library.so", "wsock32.dll.old", "/no/such/dir/wsock32.DLL", "wsock33.dll", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SocketLibrary::load(name), nullptr);
    }
    EXPECT_EQ(SocketLibrary::load(nullptr), nullptr);
    SocketLibrary::unload(nullptr);
}

TEST(SocketLibraryTest, OtherLibrariesAreOpenedByPathAndTheirFunctionsLookedUp) {
    SocketLibrary* lacking = SocketLibrary::load(fixturePath("sockets-lacking-connect.so").c_str());
    ASSERT_NE(lacking, nullptr);
    for (const char* function : functionNames) {
        EXPECT_EQ(lacking->symbol(function) == nullptr, std::strcmp(function, "connect") == 0)
            << function;
    }
    SocketLibrary::unload(lacking);

    SocketLibrary* failing = SocketLibrary::load(fixturePath("sockets-startup-fails.so").c_str());
    ASSERT_NE(failing, nullptr);
    SocketApi api = bindAll(*failing);
    for (const char* function : functionNames) {
        EXPECT_NE(failing->symbol(function), nullptr) << function;
    }
    WsaData data;
    EXPECT_EQ(api.WSAStartup(version11, &data), errorSystemNotReady);
    SocketLibrary::unload(failing);
}

TEST(SocketLibraryTest, CleanupWithoutStartupFails) {
    SocketLibrary* library = SocketLibrary::load("wsock32.DLL");
    ASSERT_NE(library, nullptr);
    SocketApi api = bindAll(*library);
    WsaData data;
    ASSERT_EQ(api.WSAStartup(version11, &data), 0);
    EXPECT_EQ(api.WSACleanup(), 0);
    EXPECT_EQ(api.WSACleanup(), socketError);
    EXPECT_EQ(api.WSAGetLastError(), errorNotInitialised);
    SocketLibrary::unload(library);
}

class SocketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = SocketLibrary::load("wsock32.DLL");
        ASSERT_NE(library_, nullptr);
        api = bindAll(*library_);
        ASSERT_EQ(api.WSAStartup(version11, &data), 0);
    }

    void TearDown() override {
        for (Socket s : open_) {
            api.closesocket(s);
        }
        if (library_ != nullptr) {
            EXPECT_EQ(api.WSACleanup(), 0);
            SocketLibrary::unload(library_);
        }
    }

    SocketAddress loopback(uint16_t port) {
        SocketAddress address;
        address.port = api.htons(port);
        address.address = api.inet_addr("127.0.0.1");
        return address;
    }

    Socket keep(Socket s) {
        if (s != invalidSocket) {
            open_.push_back(s);
            window.markOpen(s);
        }
        return s;
    }

    void close(Socket s) {
        open_.erase(std::remove(open_.begin(), open_.end(), s), open_.end());
        EXPECT_EQ(api.closesocket(s), 0);
        window.markClosed(s);
    }

    // The local port of s. The record has the platform's IPv4 layout, so the system can fill
    // it in directly.
    uint16_t portOf(Socket s) {
        SocketAddress bound;
        socklen_t length = sizeof(bound);
        EXPECT_EQ(getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&bound), &length),
                  0);
        return api.htons(bound.port);
    }

    // A listening socket on a loopback port chosen by the system.
    Socket listenOnLoopback(uint16_t& port) {
        Socket s = keep(api.socket(addressFamilyInet, socketStream, 0));
        EXPECT_NE(s, invalidSocket);
        SocketAddress address = loopback(0);
        EXPECT_EQ(api.bind(s, &address, sizeof(address)), 0);
        EXPECT_EQ(api.listen(s, 6), 0);
        port = portOf(s);
        return s;
    }

    Socket connectTo(uint16_t port) {
        Socket s = keep(api.socket(addressFamilyInet, socketStream, 0));
        EXPECT_NE(s, invalidSocket);
        SocketAddress address = loopback(port);
        EXPECT_EQ(api.connect(s, &address, sizeof(address)), 0);
        return s;
    }

    struct Pair {
        Socket client;
        Socket server;
    };
    // A connected pair: the client connected blocking, the server side accepted.
    Pair connectedPair() {
        uint16_t port = 0;
        Socket listener = listenOnLoopback(port);
        Socket client = connectTo(port);
        Socket server = keep(api.accept(listener, nullptr, nullptr));
        EXPECT_NE(server, invalidSocket);
        close(listener);
        return {client, server};
    }

    void sendText(Socket s, const char* text) {
        int length = static_cast<int>(std::strlen(text));
        EXPECT_EQ(api.send(s, text, length, 0), length);
    }

    SocketApi api;
    WsaData data;
    RecordingWindow window;

private:
    SocketLibrary* library_ = nullptr;
    std::vector<Socket> open_;
};

TEST_F(SocketsTest, StartupOffersVersionOneOne) {
    EXPECT_EQ(data.version, version11);
    EXPECT_EQ(data.highVersion, version11);
    EXPECT_NE(data.description[0], '\0');

    WsaData later;
    EXPECT_EQ(api.WSAStartup(0x0202, &later), 0); // asks for 2.2, is offered 1.1
    EXPECT_EQ(later.version, version11);
    EXPECT_EQ(api.WSACleanup(), 0);
    EXPECT_EQ(api.WSAStartup(0x0001, &later), 0); // 1.0 is served as asked
    EXPECT_EQ(later.version, 0x0001);
    EXPECT_EQ(api.WSACleanup(), 0);
    EXPECT_EQ(api.WSAStartup(0x0100, &later), errorVersionNotSupported); // 0.1
    EXPECT_EQ(api.WSAStartup(version11, nullptr), errorFault);
}

TEST_F(SocketsTest, AcceptConnectReadAndWriteArePostedToTheirMessages) {
    uint16_t port = 0;
    Socket listener = listenOnLoopback(port);
    ASSERT_EQ(api.WSAAsyncSelect(listener, window.get(), acceptMessage, eventAccept), 0);

    Socket client = connectTo(port);
    ASSERT_TRUE(window.waitFor(acceptMessage, listener, eventAccept));
    EXPECT_EQ(window.errorOf(acceptMessage, listener, eventAccept), 0);

    SocketAddress peer;
    int peerLength = sizeof(peer);
    Socket server = keep(api.accept(listener, &peer, &peerLength));
    ASSERT_NE(server, invalidSocket);
    EXPECT_EQ(peerLength, static_cast<int>(sizeof(SocketAddress)));
    EXPECT_EQ(peer.family, addressFamilyInet);
    EXPECT_EQ(peer.address, api.inet_addr("127.0.0.1"));
    for (Socket s : {listener, client, server}) {
        EXPECT_NE(fcntl(static_cast<int>(s), F_GETFD) & FD_CLOEXEC, 0);
    }

    // The accepted side asks for read, write and close; the connecting side for read, connect and
    // close. Each gets what its state already allows at once.
    ASSERT_EQ(
        api.WSAAsyncSelect(server, window.get(), slotMessage, eventRead | eventWrite | eventClose),
        0);
    ASSERT_EQ(api.WSAAsyncSelect(client, window.get(), slotMessage + 1,
                                 eventRead | eventConnect | eventClose),
              0);
    EXPECT_TRUE(window.waitFor(slotMessage, server, eventWrite));
    EXPECT_TRUE(window.waitFor(slotMessage + 1, client, eventConnect));
    EXPECT_EQ(window.errorOf(slotMessage + 1, client, eventConnect), 0);

    sendText(client, "hello");
    ASSERT_TRUE(window.waitFor(slotMessage, server, eventRead));
    char buffer[16] = {};
    EXPECT_EQ(api.recv(server, buffer, sizeof(buffer), 0), 5);
    EXPECT_STREQ(buffer, "hello");

    sendText(server, "back");
    ASSERT_TRUE(window.waitFor(slotMessage + 1, client, eventRead));
    EXPECT_EQ(api.recv(client, buffer, sizeof(buffer), 0), 4);

    std::this_thread::sleep_for(settleTime);
    EXPECT_EQ(window.count(slotMessage, server, eventWrite), 1u);
    EXPECT_EQ(window.count(slotMessage + 1, client, eventConnect), 1u);
    EXPECT_EQ(window.count(acceptMessage, listener, eventAccept), 1u);
}

TEST_F(SocketsTest, AcceptIsPostedAgainOnlyAfterAcceptIsCalled) {
    uint16_t port = 0;
    Socket listener = listenOnLoopback(port);
    ASSERT_EQ(api.WSAAsyncSelect(listener, window.get(), acceptMessage, eventAccept), 0);
    connectTo(port);
    connectTo(port);
    ASSERT_TRUE(window.waitFor(acceptMessage, listener, eventAccept));
    std::this_thread::sleep_for(settleTime);
    EXPECT_EQ(window.count(acceptMessage, listener, eventAccept), 1u);

    keep(api.accept(listener, nullptr, nullptr));
    EXPECT_TRUE(window.waitFor(acceptMessage, listener, eventAccept, 2)); // the second waits
    keep(api.accept(listener, nullptr, nullptr));
    std::this_thread::sleep_for(settleTime);
    EXPECT_EQ(window.count(acceptMessage, listener, eventAccept), 2u);

    // The listening socket is non-blocking now.
    EXPECT_EQ(api.accept(listener, nullptr, nullptr), invalidSocket);
    EXPECT_EQ(api.WSAGetLastError(), errorWouldBlock);

    // A socket may also be registered before it listens.
    Socket early = keep(api.socket(addressFamilyInet, socketStream, 0));
    ASSERT_EQ(api.WSAAsyncSelect(early, window.get(), acceptMessage, eventAccept), 0);
    SocketAddress address = loopback(0);
    ASSERT_EQ(api.bind(early, &address, sizeof(address)), 0);
    ASSERT_EQ(api.listen(early, 6), 0);
    connectTo(portOf(early));
    EXPECT_TRUE(window.waitFor(acceptMessage, early, eventAccept));
}

TEST_F(SocketsTest, ReadIsPostedAgainOnlyAfterRecv) {
    Pair pair = connectedPair();
    ASSERT_EQ(api.WSAAsyncSelect(pair.server, window.get(), slotMessage, eventRead | eventClose),
              0);
    sendText(pair.client, "ab");
    sendText(pair.client, "cd");
    ASSERT_TRUE(window.waitFor(slotMessage, pair.server, eventRead));
    std::this_thread::sleep_for(settleTime);
    EXPECT_EQ(window.count(slotMessage, pair.server, eventRead), 1u);

    // A recv that leaves data behind brings the next read event; one that empties the socket
    // brings none.
    char buffer[8] = {};
    EXPECT_EQ(api.recv(pair.server, buffer, 1, 0), 1);
    ASSERT_TRUE(window.waitFor(slotMessage, pair.server, eventRead, 2));
    EXPECT_EQ(api.recv(pair.server, buffer, sizeof(buffer), 0), 3);
    std::this_thread::sleep_for(settleTime);
    EXPECT_EQ(window.count(slotMessage, pair.server, eventRead), 2u);

    EXPECT_EQ(api.recv(pair.server, buffer, sizeof(buffer), 0), socketError);
    EXPECT_EQ(api.WSAGetLastError(), errorWouldBlock);
    sendText(pair.client, "e");
    EXPECT_TRUE(window.waitFor(slotMessage, pair.server, eventRead, 3));
}

TEST_F(SocketsTest, CloseIsPostedOnceAfterTheDataBeforeItHasBeenRead) {
    Pair pair = connectedPair();
    ASSERT_EQ(api.WSAAsyncSelect(pair.server, window.get(), slotMessage, eventRead | eventClose),
              0);
    sendText(pair.client, "last words");
    close(pair.client);

    ASSERT_TRUE(window.waitFor(slotMessage, pair.server, eventRead));
    std::this_thread::sleep_for(settleTime);
    EXPECT_EQ(window.count(slotMessage, pair.server, eventClose), 0u);

    char buffer[32] = {};
    EXPECT_EQ(api.recv(pair.server, buffer, sizeof(buffer), 0), 10);
    ASSERT_TRUE(window.waitFor(slotMessage, pair.server, eventClose));
    EXPECT_EQ(window.errorOf(slotMessage, pair.server, eventClose), 0);
    EXPECT_EQ(api.recv(pair.server, buffer, sizeof(buffer), 0), 0);
    EXPECT_EQ(api.recv(pair.server, buffer, sizeof(buffer), 0), 0);
    std::this_thread::sleep_for(settleTime);
    EXPECT_EQ(window.count(slotMessage, pair.server, eventClose), 1u);
    EXPECT_EQ(window.count(slotMessage, pair.server, eventRead), 1u);
}

TEST_F(SocketsTest, SendingToAPeerThatHasGoneFailsWithoutEndingTheProcess) {
    Pair pair = connectedPair();
    ASSERT_EQ(api.WSAAsyncSelect(pair.client, window.get(), slotMessage, eventRead | eventClose),
              0);
    close(pair.server);
    ASSERT_TRUE(window.waitFor(slotMessage, pair.client, eventClose));

    // The first send after the peer's close may still be taken; the peer's reset makes a later
    // one fail, which without care would raise the signal that ends the process.
    char block[1024] = {};
    int result = 0;
    for (int i = 0; i < 100 && result != socketError; ++i) {
        result = api.send(pair.client, block, sizeof(block), 0);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(result, socketError);
    EXPECT_EQ(api.WSAGetLastError(), errorConnectionReset);
}

TEST_F(SocketsTest, ConnectToAPortNobodyListensOnIsRefused) {
    uint16_t port = 0;
    close(listenOnLoopback(port));
    SocketAddress address = loopback(port);

    Socket blocking = keep(api.socket(addressFamilyInet, socketStream, 0));
    EXPECT_EQ(api.connect(blocking, &address, sizeof(address)), socketError);
    EXPECT_EQ(api.WSAGetLastError(), errorConnectionRefused);

    // Registered first, the socket connects without blocking and learns the outcome by event.
    Socket registered = keep(api.socket(addressFamilyInet, socketStream, 0));
    ASSERT_EQ(api.WSAAsyncSelect(registered, window.get(), slotMessage,
                                 eventRead | eventConnect | eventClose),
              0);
    if (api.connect(registered, &address, sizeof(address)) == socketError &&
        api.WSAGetLastError() == errorWouldBlock) {
        ASSERT_TRUE(window.waitFor(slotMessage, registered, eventConnect));
        EXPECT_EQ(window.errorOf(slotMessage, registered, eventConnect), errorConnectionRefused);
    } else {
        EXPECT_EQ(api.WSAGetLastError(), errorConnectionRefused);
    }
}

// The refusal can arrive while the watcher still looks at the socket's input from before the
// connect; it must not take the outcome away from the connect. Many attempts, since the
// refusal comes at once over loopback and only sometimes lands in that moment.
TEST_F(SocketsTest, ARefusedNonBlockingConnectIsNeverReportedAsConnected) {
    constexpr int attempts = 2000;
    uint16_t port = 0;
    close(listenOnLoopback(port));
    SocketAddress address = loopback(port);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        Socket s = keep(api.socket(addressFamilyInet, socketStream, 0));
        ASSERT_EQ(
            api.WSAAsyncSelect(s, window.get(), slotMessage, eventRead | eventConnect | eventClose),
            0);
        if (api.connect(s, &address, sizeof(address)) == socketError &&
            api.WSAGetLastError() == errorWouldBlock) {
            ASSERT_TRUE(window.waitFor(slotMessage, s, eventConnect)) << "attempt " << attempt;
            ASSERT_EQ(window.errorOf(slotMessage, s, eventConnect), errorConnectionRefused)
                << "attempt " << attempt;
            ASSERT_EQ(window.count(slotMessage, s, eventClose), 0u) << "attempt " << attempt;
        } else {
            ASSERT_EQ(api.WSAGetLastError(), errorConnectionRefused);
        }
        close(s);
        window.clear();
    }
}

TEST_F(SocketsTest, ANonBlockingConnectPostsConnectAndWrite) {
    uint16_t port = 0;
    Socket listener = listenOnLoopback(port);
    Socket client = keep(api.socket(addressFamilyInet, socketStream, 0));
    ASSERT_EQ(api.WSAAsyncSelect(client, window.get(), slotMessage,
                                 eventRead | eventWrite | eventConnect | eventClose),
              0);
    std::this_thread::sleep_for(settleTime);
    EXPECT_EQ(window.total(), 0u); // nothing to report before the connect

    SocketAddress address = loopback(port);
    int result = api.connect(client, &address, sizeof(address));
    EXPECT_TRUE(result == 0 || api.WSAGetLastError() == errorWouldBlock);
    ASSERT_TRUE(window.waitFor(slotMessage, client, eventConnect));
    EXPECT_EQ(window.errorOf(slotMessage, client, eventConnect), 0);
    EXPECT_TRUE(window.waitFor(slotMessage, client, eventWrite));

    Socket server = keep(api.accept(listener, nullptr, nullptr));
    ASSERT_NE(server, invalidSocket);
    sendText(server, "x");
    EXPECT_TRUE(window.waitFor(slotMessage, client, eventRead));
}

TEST_F(SocketsTest, RegisteringAgainReplacesAndEventsZeroRemoves) {
    Pair pair = connectedPair();
    ASSERT_EQ(api.WSAAsyncSelect(pair.server, window.get(), slotMessage, eventRead), 0);
    ASSERT_EQ(api.WSAAsyncSelect(pair.server, window.get(), slotMessage + 2, eventRead), 0);
    sendText(pair.client, "1");
    ASSERT_TRUE(window.waitFor(slotMessage + 2, pair.server, eventRead));
    char buffer[8] = {};
    EXPECT_EQ(api.recv(pair.server, buffer, sizeof(buffer), 0), 1);

    ASSERT_EQ(api.WSAAsyncSelect(pair.server, window.get(), slotMessage + 2, 0), 0);
    sendText(pair.client, "2");
    std::this_thread::sleep_for(settleTime);
    EXPECT_EQ(window.count(slotMessage, pair.server, eventRead), 0u);
    EXPECT_EQ(window.count(slotMessage + 2, pair.server, eventRead), 1u);
    // Without a registration the socket stays non-blocking.
    EXPECT_EQ(api.recv(pair.server, buffer, sizeof(buffer), 0), 1);
    EXPECT_EQ(api.recv(pair.server, buffer, sizeof(buffer), 0), socketError);
    EXPECT_EQ(api.WSAGetLastError(), errorWouldBlock);

    // With no socket left to watch the watcher ends; the next registration starts it again.
    std::this_thread::sleep_for(settleTime);
    ASSERT_EQ(api.WSAAsyncSelect(pair.server, window.get(), slotMessage + 3, eventRead), 0);
    sendText(pair.client, "3");
    EXPECT_TRUE(window.waitFor(slotMessage + 3, pair.server, eventRead));

    EXPECT_EQ(api.WSAAsyncSelect(pair.server, nullptr, slotMessage, eventRead), socketError);
    EXPECT_EQ(api.WSAGetLastError(), errorInvalidArgument);
}

TEST_F(SocketsTest, NothingIsPostedForASocketOnceItIsClosed) {
    // Each round closes a socket while its data is arriving, so closing races the watcher's
    // poll; the window counts every post for a socket the test has already closed.
    for (int round = 0; round < 50; ++round) {
        Pair pair = connectedPair();
        ASSERT_EQ(api.WSAAsyncSelect(pair.server, window.get(), slotMessage,
                                     eventRead | eventWrite | eventClose),
                  0);
        std::thread sender([&, client = pair.client] {
            char byte = 'x';
            for (int i = 0; i < 20; ++i) {
                api.send(client, &byte, 1, 0);
            }
        });
        char buffer[4];
        for (int i = 0; i < round % 4; ++i) {
            api.recv(pair.server, buffer, sizeof(buffer), 0);
        }
        close(pair.server);
        sender.join();
        close(pair.client);
    }
    std::this_thread::sleep_for(settleTime);
    EXPECT_EQ(window.postsAfterClose(), 0);
}

TEST_F(SocketsTest, ARestartedWorldCanListenOnItsPortAtOnce) {
    uint16_t port = 0;
    Socket listener = listenOnLoopback(port);
    Socket client = connectTo(port);
    Socket server = keep(api.accept(listener, nullptr, nullptr));
    // The listening end closes first, so its side of the connection lingers in its closing state.
    close(server);
    close(listener);
    close(client);

    Socket again = keep(api.socket(addressFamilyInet, socketStream, 0));
    SocketAddress address = loopback(port);
    EXPECT_EQ(api.bind(again, &address, sizeof(address)), 0);
    EXPECT_EQ(api.listen(again, 6), 0);
}

TEST_F(SocketsTest, CallsOnThingsThatAreNotSocketsFail) {
    char buffer[4] = {};
    EXPECT_EQ(api.recv(invalidSocket, buffer, 4, 0), socketError);
    EXPECT_EQ(api.WSAGetLastError(), errorNotSocket);
    EXPECT_EQ(api.send(invalidSocket, buffer, 4, 0), socketError);
    EXPECT_EQ(api.WSAGetLastError(), errorNotSocket);
    EXPECT_EQ(api.closesocket(invalidSocket), socketError);
    EXPECT_EQ(api.WSAGetLastError(), errorNotSocket);
    EXPECT_EQ(api.WSAAsyncSelect(invalidSocket, window.get(), slotMessage, eventRead), socketError);
    EXPECT_EQ(api.WSAGetLastError(), errorNotSocket);

    EXPECT_EQ(api.socket(23, socketStream, 0), invalidSocket);
    EXPECT_EQ(api.WSAGetLastError(), errorFamilyNotSupported);
    Socket s = keep(api.socket(addressFamilyInet, socketStream, 0));
    EXPECT_EQ(api.bind(s, nullptr, 16), socketError);
    EXPECT_EQ(api.WSAGetLastError(), errorFault);

    // The last error belongs to the thread that made the call.
    std::thread([&] { EXPECT_EQ(api.WSAGetLastError(), 0); }).join();
}

TEST_F(SocketsTest, HostNamesResolveToIpv4Addresses) {
    for (const char* name : {"localhost", "LocalHost.", "127.0.0.1"}) {
        SCOPED_TRACE(name);
        HostEntry* entry = api.gethostbyname(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->addressType, addressFamilyInet);
        EXPECT_EQ(entry->length, 4);
        ASSERT_NE(entry->addresses[0], nullptr);
        const uint8_t expected[4] = {127, 0, 0, 1};
        EXPECT_EQ(std::memcmp(entry->addresses[0], expected, 4), 0);
        ASSERT_NE(entry->aliases, nullptr);
        EXPECT_EQ(entry->aliases[0], nullptr);
    }
    EXPECT_EQ(api.gethostbyname("no-such-host.invalid"), nullptr);
    EXPECT_EQ(api.WSAGetLastError(), errorHostNotFound);

    char name[256] = {};
    ASSERT_EQ(api.gethostname(name, sizeof(name)), 0);
    EXPECT_NE(name[0], '\0');
    EXPECT_EQ(api.gethostname(name, 1), socketError); // no room for even one character
    EXPECT_EQ(api.WSAGetLastError(), errorFault);
}

TEST_F(SocketsTest, InetAddrAcceptsTheClassicForms) {
    struct Case {
        const char* text;
        bool valid;
        uint8_t bytes[4];
    };
    const Case cases[] = {
        {"127.0.0.1", true, {127, 0, 0, 1}},
        {"1.2.3", true, {1, 2, 0, 3}}, // the last part fills the remaining 16 bits
        {"10.1", true, {10, 0, 0, 1}},
        {"0x7f.1", true, {127, 0, 0, 1}},
        {"bad", false, {}},
        {"", false, {}},
        {"1.2.3.256", false, {}},
        {"255.255.255.255", false, {}}, // the classic function cannot tell it from a failure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t address = api.inet_addr(c.text);
        if (c.valid) {
            EXPECT_EQ(std::memcmp(&address, c.bytes, 4), 0);
        } else {
            EXPECT_EQ(address, inaddrNone);
        }
    }
    EXPECT_EQ(api.inet_addr(nullptr), inaddrNone);
    const uint16_t port = api.htons(613);
    const uint8_t portBytes[2] = {0x02, 0x65};
    EXPECT_EQ(std::memcmp(&port, portBytes, 2), 0);
}

} // namespace

} // namespace quorvane
