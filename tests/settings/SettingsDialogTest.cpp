// The settings dialog through the headless backend: what it shows, what OK and Cancel store,
// erasing the population, the network button's dial-up rule, the help page and live mode.
#include "settings/SettingsDialog.h"

#include "links/LinkManager.h"
#include "links/NetworkDialogs.h"
#include "platform/registry/RegistryStore.h"
#include "platform/saver/SaverLibrary.h"
#include "platform/system/Viewer.h"
#include "platform/window/HeadlessWindow.h"
#include "registry/RegistryKey.h"
#include "settings/Settings.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/NormalUser.h"
#include "world/World.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quorvane {

using platform::dialog::HeadlessDialog;
using platform::dialog::idCancel;
using platform::dialog::idOk;
using namespace settings;

namespace {

class SettingsDialogTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        platform::system::setViewerForTesting([this](const std::string& path) {
            viewed.push_back(path);
            return true;
        });
    }
    void TearDown() override {
        platform::system::setViewerForTesting({});
        SettingsFixture::TearDown();
    }

    // Runs the dialog in configuration mode with the action.
    int32_t runConfigured(platform::dialog::HeadlessDialogBackend::Action action) {
        dialogs->whenOpened(settingsDialogId, std::move(action));
        return runSettingsDialog(nullptr, nullptr);
    }

    std::vector<std::string> viewed;
};

std::string selectedText(const HeadlessDialog& d, int32_t id) {
    return d.comboGetText(id, d.comboGetSelection(id));
}

TEST_F(SettingsDialogTest, ShowsTheStoredSettingsAndTheirTexts) {
    SaverKey key;
    ASSERT_TRUE(key.writeInt("friction", 20));
    ASSERT_TRUE(key.writeInt("lifeSpan", 0));
    ASSERT_TRUE(key.writeInt("startNew", 0));
    ASSERT_TRUE(key.writeInt("asexual", 1));
    ASSERT_TRUE(key.writeInt("sound", 0));
    ASSERT_TRUE(key.writeInt("speed", 240));
    WindowKey().writeName("Aquarium");
    int32_t result = runConfigured([](HeadlessDialog& d) {
        EXPECT_EQ(d.caption(), "Quorvane 3.14 Settings");
        EXPECT_EQ(selectedText(d, idFriction), "High");
        EXPECT_EQ(selectedText(d, idLifeSpan), "Immortal");
        EXPECT_EQ(selectedText(d, idMutationRate), "Moderate");
        EXPECT_EQ(selectedText(d, idStartingPopulation), "Twenty");
        EXPECT_EQ(selectedText(d, idSolarIntensity), "Normal");
        EXPECT_EQ(selectedText(d, idRegenerationCost), "Normal");
        EXPECT_EQ(selectedText(d, idRegenerationRate), "Normal");
        EXPECT_EQ(selectedText(d, idSpeed), "Very Fast");
        EXPECT_EQ(d.comboCount(idRegenerationRate), 7);
        EXPECT_TRUE(d.isButtonChecked(idStayWithPopulation));
        EXPECT_FALSE(d.isButtonChecked(idStartNewPopulation));
        EXPECT_TRUE(d.isButtonChecked(idSexual));
        EXPECT_FALSE(d.isButtonChecked(idAsexual) || d.isButtonChecked(idBoth));
        EXPECT_TRUE(d.isButtonChecked(idTurnOffSounds));
        EXPECT_TRUE(d.isButtonChecked(idUseMouse));
        EXPECT_TRUE(d.isItemEnabled(idUseMouse));
        EXPECT_TRUE(d.isButtonChecked(idParentAttack) && d.isButtonChecked(idSiblingsAttack));
        EXPECT_FALSE(d.isButtonChecked(idFlickerFree) || d.isButtonChecked(idSingleSegmentChange) ||
                     d.isButtonChecked(idRadialColorChange) ||
                     d.isButtonChecked(idCompleteColorChange));
        EXPECT_EQ(d.getItemText(idWorldName), "Aquarium");
        EXPECT_EQ(d.textLimit(idWorldName), 23);
        EXPECT_EQ(d.getItemText(idNeedHelp), "Need &Help?");
        d.pressEscape();
    });
    EXPECT_EQ(result, 0);
}

// Values edited by hand, or bounded when loaded, show as their own entries; OK after changing
// only the sound keeps every one of them as it is stored, and a list the user changes stores
// the chosen entry.
TEST_F(SettingsDialogTest, OkKeepsEveryValueTheUserDidNotTouch) {
    struct Case {
        const char* name;
        int32_t id;
        int32_t stored;
        const char* shown;
    };
    const Case cases[] = {
        {"chance", idMutationRate, -5, "Custom (41)"}, // loads as 41, which no entry offers
        {"lifeSpan", idLifeSpan, 5000, "Custom (5000)"},
        {"population", idStartingPopulation, 900, "Custom (500)"}, // bounded by the slots
        {"friction", idFriction, 3, "Custom (3)"},
        {"speed", idSpeed, 75, "Custom (75)"},
        {"regenerationTime", idRegenerationRate, 0, nullptr},
    };
    SaverKey key;
    for (const Case& c : cases) {
        ASSERT_TRUE(key.writeInt(c.name, c.stored));
    }
    ASSERT_TRUE(key.writeInt("sound", 7)); // any value but 0 is on
    int32_t result = runConfigured([&](HeadlessDialog& d) {
        for (const Case& c : cases) {
            if (c.shown != nullptr) {
                EXPECT_EQ(selectedText(d, c.id), c.shown) << c.name;
            }
        }
        EXPECT_TRUE(d.chooseEntry(idSpeed, std::string_view("Slow")));
        EXPECT_TRUE(d.click(idTurnOffSounds));
        EXPECT_TRUE(d.pressEnter()) << "Enter is OK";
    });
    EXPECT_EQ(result, 1);
    for (const Case& c : cases) {
        EXPECT_EQ(stored(c.name), c.name == std::string("speed") ? 30 : c.stored) << c.name;
    }
    EXPECT_EQ(stored("sound"), 0);
    EXPECT_EQ(stored("parentAttack"), 1) << "a value not yet stored is stored as shown";

    // Opened again and confirmed at once, nothing changes.
    runConfigured([](HeadlessDialog& d) { EXPECT_TRUE(d.pressEnter()); });
    for (const Case& c : cases) {
        EXPECT_EQ(stored(c.name), c.name == std::string("speed") ? 30 : c.stored) << c.name;
    }
}

// OK with a store that cannot be written says so, and the dialog stays open with the choices,
// so the user can put the store right and press OK again, or cancel.
TEST_F(SettingsDialogTest, OkWithAStoreThatCannotBeWrittenSaysSoAndStaysOpen) {
    RUN_AS_NORMAL_USER(); // root may write a read-only file
    const std::string file =
        platform::registry::storeFilePath(platform::registry::Root::CurrentUser);
    ASSERT_TRUE(SaverKey().writeInt("sound", 1));
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    bool stayedOpen = false;
    const int32_t result = runConfigured([&](HeadlessDialog& d) {
        EXPECT_TRUE(d.click(idTurnOffSounds));
        EXPECT_TRUE(d.pressEnter());
        stayedOpen = !d.ended();
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        EXPECT_TRUE(d.pressEnter()) << "OK again, once the store can be written";
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Your settings could not be stored in " + file +
                                 ": it is not writable (Permission denied).");
    EXPECT_EQ(shown[0].icon, platform::window::MessageIcon::Warning);
    EXPECT_EQ(shown[0].caption, "Quorvane 3.14");
    EXPECT_EQ(stored("sound"), 0);
}

TEST_F(SettingsDialogTest, OkStoresWhatTheControlsShow) {
    int32_t result = runConfigured([](HeadlessDialog& d) {
        for (int32_t id : {idTurnOffSounds, idUseMouse, idFlickerFree, idParentAttack,
                           idSiblingsAttack, idSingleSegmentChange, idRadialColorChange,
                           idCompleteColorChange, idStayWithPopulation, idAsexual}) {
            EXPECT_TRUE(d.click(id)) << id;
        }
        EXPECT_TRUE(d.chooseEntry(idMutationRate, std::string_view("Too High")));
        EXPECT_TRUE(d.chooseEntry(idStartingPopulation, std::string_view("Forty")));
        EXPECT_TRUE(d.chooseEntry(idFriction, std::string_view("Rigid")));
        EXPECT_TRUE(d.chooseEntry(idSolarIntensity, std::string_view("High Noon")));
        EXPECT_TRUE(d.chooseEntry(idLifeSpan, std::string_view("Long")));
        EXPECT_TRUE(d.chooseEntry(idRegenerationCost, std::string_view("Cheap")));
        EXPECT_TRUE(d.chooseEntry(idRegenerationRate, std::string_view("Too  Slow")));
        EXPECT_TRUE(d.chooseEntry(idSpeed, std::string_view("Unlimited")));
        EXPECT_TRUE(d.typeText(idWorldName, "A world with a rather long name"));
        EXPECT_TRUE(d.click(idOk));
    });
    EXPECT_EQ(result, 1);
    const std::pair<const char*, int32_t> expected[] = {
        {"sound", 0},
        {"mouse", 0},
        {"noFlicker", 1},
        {"parentAttack", 0},
        {"siblingsAttack", 0},
        {"oneColor", 1},
        {"twoColor", 1},
        {"threeColor", 1},
        {"startNew", 0},
        {"asexual", 2},
        {"chance", 80},
        {"population", 40},
        {"friction", 50},
        {"green", 6},
        {"lifeSpan", 12000},
        {"regenerationCost", 100},
        {"regenerationTime", 63},
        {"speed", 0},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(stored(name), value) << name;
    }
    EXPECT_EQ(storedName(), "A world with a rather l") << "23 characters";

    // The other radio buttons of reproduction.
    runConfigured([](HeadlessDialog& d) {
        d.click(idSexual);
        d.click(idOk);
    });
    EXPECT_EQ(stored("asexual"), 1);
    runConfigured([](HeadlessDialog& d) {
        d.click(idBoth);
        d.click(idStartNewPopulation);
        d.click(idOk);
    });
    EXPECT_EQ(stored("asexual"), 3);
    EXPECT_EQ(stored("startNew"), 1);
}

TEST_F(SettingsDialogTest, CancelAfterChangingEveryControlStoresNothing) {
    World settled(nullptr, &theLinkManager());
    settings::save(settled); // a store that holds every value
    const std::string before = readWholeFile(home.userFile());
    ASSERT_FALSE(before.empty());
    int32_t result = runConfigured([](HeadlessDialog& d) {
        for (int32_t id : {idTurnOffSounds, idUseMouse, idFlickerFree, idParentAttack,
                           idSiblingsAttack, idSingleSegmentChange, idRadialColorChange,
                           idCompleteColorChange, idStayWithPopulation, idSexual}) {
            d.click(id);
        }
        for (int32_t id : {idMutationRate, idStartingPopulation, idFriction, idSolarIntensity,
                           idLifeSpan, idRegenerationCost, idRegenerationRate, idSpeed}) {
            d.chooseEntry(id, d.comboCount(id) - 1);
        }
        d.typeText(idWorldName, "Elsewhere");
        d.click(idCancel);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readWholeFile(home.userFile()), before);
}

TEST_F(SettingsDialogTest, OnWindowsNTUseMouseIsDisabledUncheckedAndStoredAsZero) {
    ASSERT_TRUE(SaverKey().writeInt("mouse", 1));
    platform::system::setWindowsNTForTesting(true);
    runConfigured([](HeadlessDialog& d) {
        EXPECT_FALSE(d.isItemEnabled(idUseMouse));
        EXPECT_FALSE(d.isButtonChecked(idUseMouse));
        EXPECT_FALSE(d.click(idUseMouse));
        d.click(idOk);
    });
    EXPECT_EQ(stored("mouse"), 0);
}

// A watching window is no saver: there the mouse is always in use, and the dialog leaves its stored
// value to the saver's rule.
TEST_F(SettingsDialogTest, OnWindowsNTAWatchingWindowsUseMouseIsCheckedAndNotStored) {
    ASSERT_TRUE(SaverKey().writeInt("mouse", 0));
    platform::system::setWindowsNTForTesting(true);
    platform::saver::configureSaver(platform::saver::Hosting::Watch, nullptr, nullptr);
    runConfigured([](HeadlessDialog& d) {
        EXPECT_FALSE(d.isItemEnabled(idUseMouse));
        EXPECT_TRUE(d.isButtonChecked(idUseMouse));
        d.click(idOk);
    });
    platform::saver::configureSaver(platform::saver::Hosting::FullScreen, nullptr, nullptr);
    EXPECT_EQ(stored("mouse"), 0);
}

// Something at the population file's place that cannot be deleted is not "already erased".
TEST_F(SettingsDialogTest, APopulationThatCannotBeErasedIsSaidToBeThere) {
    const std::string path = platform::system::populationFilePath();
    std::filesystem::create_directories(path);
    runConfigured([](HeadlessDialog& d) {
        EXPECT_TRUE(d.click(idErasePopulation));
        d.click(idCancel);
    });
    std::filesystem::remove(path);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The current population could not be erased.");
    EXPECT_EQ(shown[0].icon, platform::window::MessageIcon::Warning);
}

TEST_F(SettingsDialogTest, ErasingTwiceGivesBothMessagesAndTheDialogStaysOpen) {
    const std::string path = platform::system::populationFilePath();
    writeWholeFile(path, "a population");
    runConfigured([&path](HeadlessDialog& d) {
        EXPECT_TRUE(d.click(idErasePopulation));
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(d.click(idErasePopulation));
        EXPECT_FALSE(d.ended());
        d.click(idCancel);
    });
    using platform::window::MessageButtons;
    using platform::window::MessageIcon;
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "The current population has been erased.");
    EXPECT_EQ(shown[0].icon, MessageIcon::Information);
    EXPECT_EQ(shown[1].text, "Population already erased.");
    EXPECT_EQ(shown[1].icon, MessageIcon::Warning);
    for (const auto& box : shown) {
        EXPECT_EQ(box.caption, "Quorvane 3.14");
        EXPECT_EQ(box.buttons, MessageButtons::Ok);
    }
}

TEST_F(SettingsDialogTest, TheDialUpValueDecidesTheNetworkButton) {
    struct Case {
        const char* dialup; // null: no value
        bool enabled;
    };
    const Case cases[] = {{"1", false},   {"0", true},         {"abc", true},
                          {" -2", false}, {nullptr, true},     {"+3x", false},
                          {"", true},     {"1234567890", true}}; // ten characters do not fit
    for (const Case& c : cases) {
        TemporaryHome fresh;
        if (c.dialup != nullptr) {
            ASSERT_TRUE(InstallKey().writeString("dialup", c.dialup));
        }
        bool enabled = !c.enabled;
        runConfigured([&enabled](HeadlessDialog& d) { enabled = d.isItemEnabled(idNetwork); });
        EXPECT_EQ(enabled, c.enabled) << (c.dialup ? c.dialup : "(no value)");
    }
    // A number stored instead of a text counts as no value.
    TemporaryHome fresh;
    ASSERT_TRUE(InstallKey().writeInt("dialup", 1));
    bool enabled = false;
    runConfigured([&enabled](HeadlessDialog& d) { enabled = d.isItemEnabled(idNetwork); });
    EXPECT_TRUE(enabled);
}

// "&Network..." runs what the caller handed in, with the dialog's owner, and leaves the dialog
// open; handed nothing, the button does nothing.
int32_t networkOpened = 0;
platform::window::Window* networkOwner = nullptr;
int32_t recordNetworkSettings(platform::window::Window* owner) {
    ++networkOpened;
    networkOwner = owner;
    return 0;
}
intptr_t ignoreMessages(platform::window::Window&, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

TEST_F(SettingsDialogTest, NetworkRunsTheHandedInActionWithTheOwner) {
    platform::window::HeadlessWindow owner{100, 100, ignoreMessages};
    networkOpened = 0;
    networkOwner = nullptr;
    dialogs->whenOpened(settingsDialogId, [](HeadlessDialog& d) {
        EXPECT_TRUE(d.click(idNetwork));
        EXPECT_FALSE(d.ended());
        d.click(idCancel);
    });
    NetworkAccess network;
    network.links = &theLinkManager();
    network.openNetworkSettings = recordNetworkSettings;
    EXPECT_EQ(runSettingsDialog(&owner, nullptr, network), 0);
    EXPECT_EQ(networkOpened, 1);
    EXPECT_EQ(networkOwner, &owner);

    dialogs->whenOpened(settingsDialogId, [](HeadlessDialog& d) {
        EXPECT_TRUE(d.click(idNetwork));
        EXPECT_FALSE(d.ended());
        d.click(idCancel);
    });
    EXPECT_EQ(runSettingsDialog(&owner, nullptr), 0);
    EXPECT_EQ(networkOpened, 1);
}

TEST_F(SettingsDialogTest, HelpInConfigurationModeOpensThePageAndStaysOpen) {
    ASSERT_TRUE(InstallKey().writeString("directory", "/opt/quorvane"));
    runConfigured([](HeadlessDialog& d) {
        EXPECT_TRUE(d.click(idNeedHelp));
        EXPECT_FALSE(d.ended());
    });
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0], "/opt/quorvane/quor31.html");

    TemporaryHome noDirectory;
    runConfigured([](HeadlessDialog& d) { d.click(idNeedHelp); });
    ASSERT_EQ(viewed.size(), 2u);
    EXPECT_EQ(viewed[1], platform::system::programDirectory() + "/quor31.html");
    EXPECT_EQ(viewed[1].front(), '/') << "an absolute path";
}

// Help that leaves the dialog open, then Cancel.
void helpThenCancel(HeadlessDialog& d) {
    d.click(idNeedHelp);
    EXPECT_FALSE(d.ended());
    d.click(idCancel);
}

// Live mode: the dialog edits the running World; help stores, opens the page and quits.
class LiveSettingsDialogTest : public SettingsDialogTest {
protected:
    static intptr_t ignore(platform::window::Window&, uint32_t, uintptr_t, intptr_t) { return 0; }

    platform::window::HeadlessWindow window{320, 240, ignore};
    World world{&window, &theLinkManager()};
};

TEST_F(LiveSettingsDialogTest, OkChangesTheRunningWorldAndCancelKeepsTheStoredValues) {
    ASSERT_TRUE(SaverKey().writeInt("population", 5));
    world.population = 30;
    dialogs->whenOpened(settingsDialogId, [](HeadlessDialog& d) {
        EXPECT_NE(d.owner(), nullptr);
        d.chooseEntry(idFriction, std::string_view("None"));
        d.click(idCancel);
    });
    EXPECT_EQ(runSettingsDialog(&window, &world), 0);
    EXPECT_EQ(world.population, 5) << "the dialog loaded the stored settings";
    EXPECT_EQ(world.friction, 0.005f);

    dialogs->whenOpened(settingsDialogId, [](HeadlessDialog& d) {
        d.chooseEntry(idFriction, std::string_view("None"));
        d.click(idOk);
    });
    EXPECT_EQ(runSettingsDialog(&window, &world), 1);
    EXPECT_EQ(world.friction, 0.0f);
    EXPECT_EQ(stored("friction"), 0);
}

TEST_F(LiveSettingsDialogTest, HelpStoresTheSettingsOpensThePageAndEndsTheProgram) {
    world.halted = 0; // the loop runs
    dialogs->whenOpened(settingsDialogId, [](HeadlessDialog& d) {
        d.chooseEntry(idSpeed, std::string_view("Fast"));
        d.click(idNeedHelp);
        EXPECT_TRUE(d.ended());
    });
    EXPECT_EQ(runSettingsDialog(&window, &world), 0);
    EXPECT_EQ(world.speed, 120);
    EXPECT_EQ(stored("speed"), 120);
    EXPECT_EQ(viewed.size(), 1u);
    EXPECT_TRUE(window.runFor(0)) << "msgQuit was posted to the saver window";
}

TEST_F(LiveSettingsDialogTest, HelpOfAStoppedWorldOrAPreviewStoresNothing) {
    for (int32_t preview : {0, 1}) {
        TemporaryHome fresh;
        world.halted = preview == 0 ? 1 : 0;
        world.preview = preview;
        dialogs->whenOpened(settingsDialogId, [](HeadlessDialog& d) {
            d.chooseEntry(idSpeed, std::string_view("Fast"));
            d.click(idNeedHelp);
        });
        runSettingsDialog(&window, &world);
        EXPECT_EQ(stored("speed"), -12345) << "preview " << preview;
        EXPECT_TRUE(window.runFor(0));
    }
    EXPECT_EQ(viewed.size(), 2u);
}

// The Network Settings dialog's "Help" opens the page at its section on linking worlds.
TEST_F(SettingsDialogTest, NetworkSettingsHelpOpensThePageAtLinkingWorlds) {
    ASSERT_TRUE(InstallKey().writeString("directory", "/opt/quor vane#3"));
    LinkManager links;
    dialogs->whenOpened(132, [](platform::dialog::HeadlessDialog& d) {
        d.click(1020);
        EXPECT_FALSE(d.ended()) << "Help changes nothing and closes nothing";
        d.click(platform::dialog::idCancel);
    });
    EXPECT_EQ(runNetworkSettingsDialog(nullptr, links), 0);
    ASSERT_EQ(viewed.size(), 1u);
    // A blank and a '#' in the folder stay part of the path.
    EXPECT_EQ(viewed[0], "file:///opt/quor%20vane%233/quor31.html#linking");
    EXPECT_TRUE(shown.empty());
}

// Without a viewer the user is told so, and nothing ends: not the dialog, not the saver.
TEST_F(LiveSettingsDialogTest, HelpWithoutAViewerSaysSoAndEndsNothing) {
    platform::system::setViewerForTesting([](const std::string&) { return false; });
    runConfigured([](HeadlessDialog& d) {
        d.click(idNeedHelp);
        EXPECT_FALSE(d.ended());
    });
    world.halted = 0;
    dialogs->whenOpened(settingsDialogId, helpThenCancel);
    runSettingsDialog(&window, &world);
    EXPECT_FALSE(window.runFor(0)) << "the saver was ended";
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].text.find("quor31.html"), std::string::npos) << shown[0].text;
    EXPECT_EQ(shown[0].caption, "Quorvane 3.14");
    EXPECT_EQ(shown[0].icon, platform::window::MessageIcon::Warning);
}

// A watching window is not a saver: help opens beside it and the world goes on.
TEST_F(LiveSettingsDialogTest, HelpFromAWatchingWindowKeepsTheWorldRunning) {
    platform::saver::configureSaver(platform::saver::Hosting::Watch, nullptr, nullptr);
    world.halted = 0;
    dialogs->whenOpened(settingsDialogId, helpThenCancel);
    runSettingsDialog(&window, &world);
    platform::saver::configureSaver(platform::saver::Hosting::FullScreen, nullptr, nullptr);
    EXPECT_EQ(viewed.size(), 1u);
    EXPECT_FALSE(window.runFor(0)) << "the watching window was ended";
}

} // namespace

namespace {

// A row of the settings table that names a control the dialog lacks, or one of another kind,
// would load and save but never show: every row must match the dialog's template.
TEST(SettingsTableTest, EveryRowMatchesTheDialogsControls) {
    const platform::dialog::DialogTemplate dialog = settingsDialogTemplate();
    std::vector<std::string> names;
    for (const Setting& setting : settingsTable()) {
        SCOPED_TRACE(setting.name);
        for (const std::string& name : names) {
            EXPECT_NE(name, setting.name) << "stored twice";
        }
        names.emplace_back(setting.name);
        ASSERT_NE(setting.ids[0], 0);
        EXPECT_EQ(setting.get == nullptr, setting.control == Control::text);
        EXPECT_EQ(setting.set == nullptr, setting.control == Control::text);
        EXPECT_EQ(setting.choices.empty(), setting.control != Control::list);
        using platform::dialog::ControlKind;
        for (int32_t id : setting.ids) {
            if (id == 0) {
                continue;
            }
            const platform::dialog::ControlTemplate* control = dialog.control(id);
            ASSERT_NE(control, nullptr) << "control " << id;
            switch (setting.control) {
            case Control::check:
            case Control::checkOff:
                EXPECT_EQ(control->kind, ControlKind::CheckBox) << id;
                break;
            case Control::radio:
                EXPECT_EQ(control->kind, ControlKind::RadioButton) << id;
                break;
            case Control::list:
                EXPECT_EQ(control->kind, ControlKind::DropDownList) << id;
                break;
            case Control::text:
                EXPECT_EQ(control->kind, ControlKind::Edit) << id;
                break;
            }
        }
    }
}

} // namespace

} // namespace quorvane
