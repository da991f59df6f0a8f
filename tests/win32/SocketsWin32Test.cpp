// The socket table over the real wsock32.dll: every function binds, and the notifications of
// a loopback connection reach the platform window in order, with the caller's message.
#include "platform/sockets/SocketApi.h"
#include "platform/threads/Threads.h"
#include "platform/window/HeadlessWindow.h"

#include <gtest/gtest.h>
#include <vector>
#include <winsock2.h>

namespace quorvane {

namespace {

using namespace platform::sockets;

constexpr const char* functionNames[] = {
    "WSAGetLastError", "WSAAsyncSelect", "WSAStartup", "WSACleanup", "gethostbyname", "gethostname",
    "closesocket",     "inet_addr",      "htons",      "recv",       "send",          "socket",
    "listen",          "bind",           "accept",     "connect"};

template <typename Function>
void bind(const SocketLibrary& library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(library.symbol(name));
    ASSERT_NE(function, nullptr) << name;
}

struct Notification {
    uint32_t message;
    uintptr_t socket;
    int32_t event;
    int32_t error;
};

class SocketsWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        library = SocketLibrary::load("wsock32.DLL");
        ASSERT_NE(library, nullptr);
        bind(*library, "WSAGetLastError", api.WSAGetLastError);
        bind(*library, "WSAAsyncSelect", api.WSAAsyncSelect);
        bind(*library, "WSAStartup", api.WSAStartup);
        bind(*library, "WSACleanup", api.WSACleanup);
        bind(*library, "closesocket", api.closesocket);
        bind(*library, "inet_addr", api.inet_addr);
        bind(*library, "htons", api.htons);
        bind(*library, "recv", api.recv);
        bind(*library, "send", api.send);
        bind(*library, "socket", api.socket);
        bind(*library, "listen", api.listen);
        bind(*library, "bind", api.bind);
        bind(*library, "accept", api.accept);
        bind(*library, "connect", api.connect);
        WsaData data;
        ASSERT_EQ(api.WSAStartup(version11, &data), 0);
        EXPECT_EQ(data.version, version11);
    }
    void TearDown() override {
        if (library != nullptr) {
            api.WSACleanup();
            SocketLibrary::unload(library);
        }
    }

    // Runs the window until count notifications have come, at most five seconds.
    bool await(size_t count) {
        const uint32_t start = platform::threads::tickCount();
        while (seen.size() < count) {
            if (platform::threads::tickCount() - start > 5000) {
                return false;
            }
            window.runFor(10);
        }
        return true;
    }

    SocketLibrary* library = nullptr;
    SocketApi api;
    std::vector<Notification> seen;
    platform::window::HeadlessWindow window{
        64, 64,
        [](platform::window::Window& self, uint32_t message, uintptr_t wparam,
           intptr_t lparam) -> intptr_t {
            auto& test = *static_cast<SocketsWin32*>(
                static_cast<platform::window::HeadlessWindow&>(self).userData());
            if (message >= 1419) {
                test.seen.push_back({message, wparam, selectEvent(lparam), selectError(lparam)});
            }
            return 0;
        }};
};

TEST(SocketLibraryWin32, TheRealLibraryHasAllSixteenAndAMissingOneLoadsNothing) {
    SocketLibrary* library = SocketLibrary::load("wsock32.DLL");
    ASSERT_NE(library, nullptr);
    for (const char* name : functionNames) {
        EXPECT_NE(library->symbol(name), nullptr) << name;
    }
    EXPECT_EQ(library->symbol("noSuchFunction"), nullptr);
    SocketLibrary::unload(library);
    EXPECT_EQ(SocketLibrary::load("no-such-sockets.dll"), nullptr);
    EXPECT_EQ(SocketLibrary::load(""), nullptr);
}

TEST_F(SocketsWin32, LoopbackNotificationsArriveInOrderWithTheirMessages) {
    window.setUserData(this);
    const Socket listener = api.socket(addressFamilyInet, socketStream, 0);
    ASSERT_NE(listener, invalidSocket);
    SocketAddress address;
    address.address = api.inet_addr("127.0.0.1");
    ASSERT_EQ(api.bind(listener, &address, sizeof address), 0);
    // Port 0 was asked for: find the one given, through the platform's own call.
    int length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(api.listen(listener, 1), 0);
    ASSERT_EQ(api.WSAAsyncSelect(listener, &window, 1419, eventAccept), 0);

    const Socket client = api.socket(addressFamilyInet, socketStream, 0);
    ASSERT_EQ(api.WSAAsyncSelect(client, &window, 1424, eventConnect | eventRead | eventClose), 0);
    const int connected = api.connect(client, &address, sizeof address);
    ASSERT_TRUE(connected == 0 || api.WSAGetLastError() == errorWouldBlock);

    ASSERT_TRUE(await(2));
    Socket accepted = invalidSocket;
    bool sawAccept = false, sawConnect = false;
    for (const Notification& n : seen) {
        if (n.message == 1419 && n.event == eventAccept) {
            sawAccept = n.socket == listener;
        }
        if (n.message == 1424 && n.event == eventConnect) {
            sawConnect = n.socket == client && n.error == 0;
        }
    }
    EXPECT_TRUE(sawAccept);
    EXPECT_TRUE(sawConnect);
    accepted = api.accept(listener, nullptr, nullptr);
    ASSERT_NE(accepted, invalidSocket);
    ASSERT_EQ(api.WSAAsyncSelect(accepted, &window, 1425, eventRead | eventClose), 0);

    seen.clear();
    ASSERT_EQ(api.send(accepted, "HELLO", 5, 0), 5);
    ASSERT_TRUE(await(1));
    EXPECT_EQ(seen[0].message, 1424u);
    EXPECT_EQ(seen[0].event, eventRead);
    char buffer[8] = {};
    EXPECT_EQ(api.recv(client, buffer, sizeof buffer, 0), 5);
    EXPECT_STREQ(buffer, "HELLO");

    // The peer's close is told once the data before it has been read.
    seen.clear();
    EXPECT_EQ(api.closesocket(accepted), 0);
    ASSERT_TRUE(await(1));
    EXPECT_EQ(seen.back().message, 1424u);
    EXPECT_EQ(seen.back().event, eventClose);

    // Once closesocket returns, nothing more comes for the socket.
    EXPECT_EQ(api.closesocket(client), 0);
    EXPECT_EQ(api.closesocket(listener), 0);
    seen.clear();
    window.runFor(100);
    EXPECT_TRUE(seen.empty());
}

} // namespace

} // namespace quorvane
