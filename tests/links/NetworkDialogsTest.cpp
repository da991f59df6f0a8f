// The Network Settings and World Status dialogs through the headless dialog backend.

#include "links/NetworkDialogs.h"

#include "links/LinkManager.h"
#include "platform/dialog/HeadlessDialog.h"
#include "registry/RegistryKey.h"
#include "tests/links/LinkTestSupport.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace quorvane {

namespace {

using linktest::LinkedWorld;
using linktest::RecordingMessageBoxes;
using platform::dialog::HeadlessDialog;
using platform::dialog::HeadlessDialogBackend;

constexpr int32_t networkDialog = 132;
constexpr int32_t statusDialog = 134;
constexpr int32_t hostEdits[4] = {1050, 1051, 1052, 1053};

class NetworkDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = std::make_unique<HeadlessDialogBackend>();
        dialogs = backend.get();
        previous = platform::dialog::installDialogBackend(std::move(backend));
        shown = RecordingMessageBoxes::install();
    }
    void TearDown() override {
        platform::dialog::installDialogBackend(std::move(previous));
        platform::window::installMessageBoxBackend(nullptr);
    }

    int32_t runNetwork(HeadlessDialogBackend::Action action) {
        dialogs->whenOpened(networkDialog, std::move(action));
        return runNetworkSettingsDialog(nullptr, links);
    }

    TemporaryHome home;
    HeadlessDialogBackend* dialogs = nullptr;
    std::unique_ptr<platform::dialog::DialogBackend> previous;
    std::shared_ptr<std::vector<RecordingMessageBoxes::Shown>> shown;
    LinkManager links;
};

TEST_F(NetworkDialogsTest, OpensWithTheLocalHostAndTheStoredSettings) {
    SaverKey& key = theSaverKey();
    ASSERT_TRUE(key.writeInt("bListen", 1));
    ASSERT_TRUE(key.writeInt("bRight", 1));
    ASSERT_TRUE(key.writeString("RightHost", "hostR"));
    ASSERT_TRUE(key.writeString("TopHost", "hostT"));
    char hostName[256] = {};
    ASSERT_EQ(gethostname(hostName, sizeof hostName - 1), 0);
    const int32_t result = runNetwork([&](HeadlessDialog& d) {
        EXPECT_EQ(d.caption(), "Network Settings");
        const std::string local = d.getItemText(1010);
        EXPECT_EQ(local.substr(0, std::strlen(hostName)), hostName);
        EXPECT_FALSE(links.libraryLoaded()); // loaded only to learn the name
        EXPECT_FALSE(d.isButtonChecked(1047));
        EXPECT_TRUE(d.isButtonChecked(1048));
        EXPECT_TRUE(d.isButtonChecked(1068));
        EXPECT_FALSE(d.isButtonChecked(1069));
        EXPECT_EQ(d.getItemText(1051), "hostR");
        EXPECT_EQ(d.getItemText(1052), "hostT");
        for (int32_t id : hostEdits) {
            EXPECT_EQ(d.textLimit(id), 47);
        }
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(shown->empty());
    const auto& record = dialogs->history().back();
    EXPECT_TRUE(record.shown);
    EXPECT_EQ(links.networkEnabled, 0);
}

TEST_F(NetworkDialogsTest, EnablingFollowsNetworkingAndEachSide) {
    ASSERT_TRUE(theSaverKey().writeInt("bLeft", 1));
    runNetwork([&](HeadlessDialog& d) {
        // Networking off: everything below it is disabled.
        for (int32_t id : {1048, 1058, 1067, 1068, 1069, 1070, 1050, 1051, 1052, 1053}) {
            EXPECT_FALSE(d.isItemEnabled(id)) << id;
        }
        ASSERT_TRUE(d.click(1047));
        EXPECT_EQ(links.networkEnabled, 1); // at once, in the live manager
        for (int32_t id : {1048, 1058, 1067, 1068, 1069, 1070, 1050}) {
            EXPECT_TRUE(d.isItemEnabled(id)) << id;
        }
        for (int32_t id : {1051, 1052, 1053}) {
            EXPECT_FALSE(d.isItemEnabled(id)) << id;
        }
        ASSERT_TRUE(d.click(1069));
        EXPECT_EQ(links.sideEnabled[2], 1);
        EXPECT_TRUE(d.isItemEnabled(1052));
        ASSERT_TRUE(d.click(1048)); // listening alone waits for OK
        EXPECT_EQ(links.listenEnabled, 0);
    });
}

TEST_F(NetworkDialogsTest, OkStoresEverythingAndAsksTheWorldToRelink) {
    LinkedWorld world(400, 300);
    links.world = &world.world;
    const int32_t result = runNetwork([&](HeadlessDialog& d) {
        d.click(1047);
        d.click(1048);
        d.click(1067);
        d.typeText(1050, std::string(50, 'a'));
        EXPECT_EQ(d.getItemText(1050).size(), 47u);
        EXPECT_FALSE(d.typeText(1052, "top.example")); // its side is unchecked
        d.pressEnter();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(links.world, &world.world); // the dialog's own start kept the manager's world
    EXPECT_EQ(world.world.relinkRequested, 1);
    EXPECT_EQ(std::string(links.sideHosts[0]), std::string(47, 'a'));
    SaverKey& key = theSaverKey();
    EXPECT_EQ(key.readInt("bNetwork", -1), 1);
    EXPECT_EQ(key.readInt("bListen", -1), 1);
    EXPECT_EQ(key.readInt("bLeft", -1), 1);
    EXPECT_EQ(key.readInt("bTop", -1), 0);
    char text[48] = {};
    ASSERT_TRUE(key.readString("LeftHost", text, sizeof text));
    EXPECT_EQ(std::string(text), std::string(47, 'a'));
}

TEST_F(NetworkDialogsTest, CancelLeavesTheStoreButNotTheLiveSwitches) {
    ASSERT_TRUE(theSaverKey().writeInt("bNetwork", 1));
    const int32_t result = runNetwork([&](HeadlessDialog& d) {
        EXPECT_TRUE(d.isButtonChecked(1047));
        d.click(1047);
        d.typeText(1050, "never.stored");
        d.click(platform::dialog::idCancel);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(theSaverKey().readInt("bNetwork", -1), 1);
    EXPECT_EQ(links.networkEnabled, 0);
    EXPECT_STREQ(links.sideHosts[0], "");
}

TEST_F(NetworkDialogsTest, ALibraryThatCannotStartClosesTheDialogAtOnce) {
    ASSERT_TRUE(theSaverKey().writeInt("bNetwork", 1));
    ASSERT_TRUE(theSaverKey().writeString(
        "winsock", std::string(QUOR_BINARY_DIR) + "/tests/fixtures/sockets-lacking-connect.so"));
    bool acted = false;
    EXPECT_EQ(runNetwork([&](HeadlessDialog&) { acted = true; }), 0);
    EXPECT_FALSE(acted);
    EXPECT_FALSE(dialogs->history().back().shown);
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ(shown->at(0).caption, "Quorvane 3.14");
    EXPECT_EQ(theSaverKey().readInt("bNetwork", -1), 0);
}

TEST_F(NetworkDialogsTest, StatusDialogWithoutAWorldClosesAtOnce) {
    EXPECT_EQ(runStatusDialog(nullptr, nullptr, links), 2);
    EXPECT_FALSE(dialogs->history().back().shown);
}

TEST_F(NetworkDialogsTest, StatusDialogShowsTheWorldAndRefreshesEveryTwoSeconds) {
    LinkedWorld world(400, 300);
    world.world.biotCount = 42;
    world.world.frameCount = 9000;
    world.world.deathsLastPeriod = 3;
    world.world.birthsLastPeriod = 4;
    std::snprintf(links.localHostName, sizeof links.localHostName, "islay");
    links.networkEnabled = 1;
    ConnectionSlot& slot = links.slots[2];
    slot.side = 2;
    slot.requestedSide = 2;
    slot.status = LinkStatus::linked;
    slot.enteredCount = 5;
    slot.exitedCount = 6;
    std::snprintf(slot.host, sizeof slot.host, "hostA");
    std::snprintf(slot.peerName, sizeof slot.peerName, "Gaia");
    dialogs->whenOpened(statusDialog, [&](HeadlessDialog& d) {
        EXPECT_EQ(d.caption(), "Status of your World to World Connections");
        EXPECT_EQ(d.getItemText(1010), "Your World: islay");
        EXPECT_EQ(d.getItemText(1007), "42");
        EXPECT_EQ(d.getItemText(1072), "9000");
        EXPECT_EQ(d.getItemText(1073), "3");
        EXPECT_EQ(d.getItemText(1074), "4");
        EXPECT_EQ(d.getItemText(1013), "Gaia connected from hostA");
        EXPECT_EQ(d.getItemText(1078), "5");
        EXPECT_EQ(d.getItemText(1082), "6");
        EXPECT_EQ(d.getItemText(1011), "Disabled and not listening");
        EXPECT_EQ(d.getItemText(1076), "");
        EXPECT_TRUE(d.timerRunning(275));
        EXPECT_EQ(d.timerPeriod(275), 2000u);
        EXPECT_TRUE(d.isItemEnabled(1046));

        // The link ends while the dialog is open: the next tick shows it.
        links.releaseSlot(slot);
        slot.status = LinkStatus::disconnected;
        world.world.biotCount = 41;
        ASSERT_TRUE(d.fireTimer(275));
        EXPECT_EQ(d.getItemText(1013), "Disconnected from hostA");
        EXPECT_EQ(d.getItemText(1078), "0");
        EXPECT_EQ(d.getItemText(1007), "41");
    });
    EXPECT_EQ(runStatusDialog(nullptr, &world.world, links), 0);
    EXPECT_TRUE(dialogs->history().back().shown);
}

// With networking off nothing has learnt this computer's name yet: the status dialog learns it
// itself, so "Your World:" names it the first time, and the links stay as they were.
TEST_F(NetworkDialogsTest, StatusDialogNamesThisComputerBeforeNetworkSettingsWasOpened) {
    LinkedWorld world(400, 300);
    ASSERT_EQ(links.localHostName[0], '\0');
    ASSERT_FALSE(links.libraryLoaded());
    char hostName[256] = {};
    ASSERT_EQ(gethostname(hostName, sizeof hostName - 1), 0);
    dialogs->whenOpened(statusDialog, [&](HeadlessDialog& d) {
        EXPECT_EQ(d.getItemText(1010), std::string("Your World: ") + hostName);
    });
    EXPECT_EQ(runStatusDialog(nullptr, &world.world, links), 0);
    EXPECT_FALSE(links.libraryLoaded());
    EXPECT_EQ(links.networkEnabled, 0);
    EXPECT_TRUE(shown->empty());
}

TEST_F(NetworkDialogsTest, StatusDialogOpensNetworkSettingsUnlessTheComputerDialsUp) {
    LinkedWorld world(400, 300);
    struct Case {
        const char* dialup; // null: no value
        bool enabled;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"0", true}, Case{"1", false}}) {
        if (c.dialup != nullptr) {
            InstallKey key;
            ASSERT_TRUE(key.writeString("dialup", c.dialup));
        }
        bool nested = false;
        dialogs->whenOpened(networkDialog, [&](HeadlessDialog&) { nested = true; });
        dialogs->whenOpened(statusDialog, [&](HeadlessDialog& d) {
            EXPECT_EQ(d.isItemEnabled(1046), c.enabled);
            d.click(1046);
        });
        runStatusDialog(nullptr, &world.world, links);
        EXPECT_EQ(nested, c.enabled);
        EXPECT_EQ(dialogs->pendingActions(networkDialog), c.enabled ? 0u : 1u);
        if (!c.enabled) {
            break; // the unused action stays queued: this is the last case
        }
    }
}

} // namespace

} // namespace quorvane
