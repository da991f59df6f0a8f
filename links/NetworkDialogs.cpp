// The Network Settings and World Status dialogs.
//
// Network Settings works straight on the live link manager: a click on a check
// box that changes what may be enabled stores the check boxes into the manager
// at once, and Cancel does not undo that (the stored settings are untouched
// until OK, and the next opening reads them back). When the socket library is
// not loaded, the dialog loads it just long enough to learn this computer's
// name and address; World Status, which may open over a running world, looks
// the name up with a binding of its own, leaving the links as they are.
#include "links/NetworkDialogs.h"

#include "links/LinkManager.h"
#include "links/StatusChart.h"
#include "platform/dialog/Dialog.h"
#include "registry/HelpPage.h"
#include "registry/InstallValues.h"
#include "world/World.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace quorvane {

using platform::dialog::ControlKind;
using platform::dialog::ControlTemplate;
using platform::dialog::Dialog;
using platform::dialog::DialogProcedure;
using platform::dialog::DialogTemplate;
using platform::dialog::idCancel;
using platform::dialog::idOk;
using platform::dialog::idStatic;

namespace {

// Network Settings.
constexpr int32_t networkSettingsTemplate = 132;
constexpr int32_t networkCheck = 1047;
constexpr int32_t listenCheck = 1048;
constexpr int32_t localHostText = 1010;
constexpr int32_t sidesHeading = 1058;
constexpr int32_t firstSideCheck = 1067; // 1067 + side
constexpr int32_t firstHostEdit = 1050;  // 1050 + side
constexpr int32_t helpButton = 1020;
constexpr int32_t hostCharacters = 47;

// World Status.
constexpr int32_t statusTemplate = 134;
constexpr int32_t headingControl = 1010;
constexpr int32_t firstLineControl = 1011;    // 1011 + side
constexpr int32_t firstEnteredControl = 1076; // 1076 + side
constexpr int32_t firstExitedControl = 1080;  // 1080 + side
constexpr int32_t populationText = 1007;
constexpr int32_t ticksText = 1072;
constexpr int32_t deathsText = 1073;
constexpr int32_t birthsText = 1074;
constexpr int32_t networkButton = 1046;
constexpr uint32_t refreshTimer = 275;
constexpr uint32_t refreshPeriodMs = 2000;

// Icons: one per edge and one for the world.
constexpr int32_t topIcon = 135;
constexpr int32_t bottomIcon = 136;
constexpr int32_t rightIcon = 137;
constexpr int32_t leftIcon = 138;
constexpr int32_t worldIcon = 139;

ControlTemplate control(int32_t id, ControlKind kind, const char* text, int32_t x, int32_t y,
                        int32_t width, int32_t height,
                        uint32_t style = platform::dialog::styleNone) {
    return ControlTemplate{id, kind, text, x, y, width, height, style};
}

ControlTemplate icon(int32_t iconId, int32_t x, int32_t y) {
    ControlTemplate c = control(idStatic, ControlKind::Icon, "", x, y, 0, 0);
    c.iconId = iconId;
    return c;
}

const DialogTemplate& networkSettingsDialog() {
    static const DialogTemplate dialog = [] {
        DialogTemplate d;
        d.id = networkSettingsTemplate;
        d.title = "Network Settings";
        d.fontName = "Comic Sans MS";
        d.pointSize = 8;
        d.width = 279;
        d.height = 163;
        d.controls = {
            control(idStatic, ControlKind::GroupBox,
                    "Connecting biots together, one world at a time", 5, 4, 219, 153,
                    platform::dialog::styleAlignCentre),
            control(networkCheck, ControlKind::CheckBox, "I want to connect  biot worlds!", 19, 19,
                    102, 10),
            icon(worldIcon, 18, 35),
            control(listenCheck, ControlKind::CheckBox, "I'll accept connections at:", 51, 39, 110,
                    9),
            control(localHostText, ControlKind::StaticText, "", 62, 48, 160, 8),
            control(sidesHeading, ControlKind::StaticText,
                    "Connect the sides of my world to these Internet addresses:", 18, 63, 189, 8,
                    platform::dialog::styleDisabled),
            icon(topIcon, 18, 77),
            control(firstSideCheck + 2, ControlKind::CheckBox, "&Top", 51, 80, 27, 10),
            control(firstHostEdit + 2, ControlKind::Edit, "", 93, 78, 104, 13),
            icon(bottomIcon, 18, 96),
            control(firstSideCheck + 3, ControlKind::CheckBox, "&Bottom", 51, 98, 36, 10),
            control(firstHostEdit + 3, ControlKind::Edit, "", 93, 96, 104, 13),
            icon(leftIcon, 18, 115),
            control(firstSideCheck + 0, ControlKind::CheckBox, "&Left", 51, 117, 29, 10),
            control(firstHostEdit + 0, ControlKind::Edit, "", 93, 115, 104, 13),
            icon(rightIcon, 18, 133),
            control(firstSideCheck + 1, ControlKind::CheckBox, "&Right", 51, 136, 31, 10),
            control(firstHostEdit + 1, ControlKind::Edit, "", 93, 134, 104, 13),
            control(idOk, ControlKind::DefaultPushButton, "OK", 230, 89, 43, 14),
            control(idCancel, ControlKind::PushButton, "Cancel", 230, 114, 43, 14),
            control(helpButton, ControlKind::PushButton, "Help", 230, 139, 43, 14),
        };
        return d;
    }();
    return dialog;
}

const DialogTemplate& statusDialog() {
    static const DialogTemplate dialog = [] {
        using platform::dialog::styleAlignRight;
        constexpr const char* digits = "0000000";
        constexpr const char* sample = "Not accepting connections";
        DialogTemplate d;
        d.id = statusTemplate;
        d.title = "Status of your World to World Connections";
        d.fontName = "MS Sans Serif";
        d.pointSize = 8;
        d.width = 285;
        d.height = 233;
        d.controls = {
            control(localHostText, ControlKind::GroupBox, "Your World", 5, 4, 273, 37),
            icon(worldIcon, 13, 16),
            control(idStatic, ControlKind::StaticText, "Population:", 44, 16, 40, 8),
            control(idStatic, ControlKind::StaticText, "Time:", 44, 27, 40, 8),
            control(idStatic, ControlKind::StaticText, "Death Rate:", 141, 16, 42, 8),
            control(idStatic, ControlKind::StaticText, "Birth Rate:", 141, 27, 42, 8),
            control(populationText, ControlKind::StaticText, digits, 85, 16, 38, 8,
                    styleAlignRight),
            control(ticksText, ControlKind::StaticText, digits, 86, 27, 37, 8, styleAlignRight),
            control(deathsText, ControlKind::StaticText, digits, 184, 16, 40, 8, styleAlignRight),
            control(birthsText, ControlKind::StaticText, digits, 184, 27, 40, 8, styleAlignRight),
            control(networkButton, ControlKind::PushButton, "&Network...", 236, 9, 42, 31),
        };
        // One group per side, top first; the controls of side i are numbered from
        // the side index.
        struct Row {
            const char* title;
            int32_t side;
            int32_t iconId;
            int32_t groupY, iconX, iconY, lineY, countY;
        };
        constexpr Row rows[] = {
            {"Top", 2, topIcon, 46, 12, 60, 55, 74},
            {"Bottom", 3, bottomIcon, 93, 11, 107, 102, 120},
            {"Left", 0, leftIcon, 139, 11, 154, 148, 166},
            {"Right", 1, rightIcon, 186, 11, 200, 194, 213},
        };
        for (const Row& row : rows) {
            d.controls.push_back(
                control(idStatic, ControlKind::GroupBox, row.title, 5, row.groupY, 274, 41));
            d.controls.push_back(icon(row.iconId, row.iconX, row.iconY));
            d.controls.push_back(
                control(1011 + row.side, ControlKind::StaticText, sample, 44, row.lineY, 228, 16));
            d.controls.push_back(
                control(idStatic, ControlKind::StaticText, "Entered:", 69, row.countY, 33, 8));
            d.controls.push_back(
                control(idStatic, ControlKind::StaticText, "Exited:", 166, row.countY, 30, 8));
            d.controls.push_back(control(1076 + row.side, ControlKind::StaticText, digits, 104,
                                         row.countY, 40, 8, styleAlignRight));
            d.controls.push_back(control(1080 + row.side, ControlKind::StaticText, digits, 198,
                                         row.countY, 40, 8, styleAlignRight));
        }
        statuschart::addTo(d, headingControl); // under "Your World"
        return d;
    }();
    return dialog;
}

// Loads the socket library just long enough to learn this computer's name and address, which
// stay in the manager. The world the manager serves stays its world. False when the library
// could not start (its failure has been shown).
bool learnLocalHost(LinkManager& links, platform::window::Window* owner) {
    const int32_t remembered = links.networkEnabled;
    links.networkEnabled = 1;
    platform::window::Window* window = links.window;
    World* world = links.world;
    const bool usable = links.start(owner, nullptr);
    if (usable) {
        links.stop();
    }
    links.window = window;
    links.world = world;
    links.networkEnabled = remembered;
    return usable;
}

class NetworkSettingsProcedure final : public DialogProcedure {
public:
    explicit NetworkSettingsProcedure(LinkManager& links) : links_(links) {}

    void onInit(Dialog& dialog) override {
        links_.readSettings();
        const int32_t remembered = links_.networkEnabled;
        links_.networkEnabled = 1;
        char text[LinkManager::statusTextSize] = {};
        bool usable = true;
        if (links_.libraryLoaded()) {
            links_.describeLocalHost(text, int32_t(sizeof text));
            dialog.setItemText(localHostText, text);
        } else {
            usable = learnLocalHost(links_, dialog.owner());
            if (usable) {
                links_.describeLocalHost(text, int32_t(sizeof text));
                dialog.setItemText(localHostText, text);
            }
            if (!usable) {
                // The failure message has been shown; networking is stored as off.
                links_.networkEnabled = 0;
                links_.saveSettings();
                dialog.endDialog(0);
            }
        }
        links_.networkEnabled = remembered;
        if (!usable) {
            return;
        }
        dialog.checkButton(networkCheck, links_.networkEnabled != 0);
        dialog.checkButton(listenCheck, links_.listenEnabled != 0);
        for (int32_t i = 0; i < 4; ++i) {
            dialog.setItemText(firstHostEdit + i, links_.sideHosts[i]);
            dialog.limitText(firstHostEdit + i, hostCharacters);
            dialog.checkButton(firstSideCheck + i, links_.sideEnabled[i] != 0);
        }
        applyEnabling(dialog);
    }

    void onCommand(Dialog& dialog, int32_t id, int32_t notification) override {
        if (id == idOk) {
            copyHosts(dialog);
            storeChecks(dialog);
            links_.saveSettings();
            if (links_.world != nullptr) {
                links_.world->relinkRequested = 1;
            }
            dialog.endDialog(1);
            return;
        }
        if (id == idCancel) {
            dialog.endDialog(0);
            return;
        }
        if (notification != platform::dialog::notifyClicked) {
            return;
        }
        if (id == networkCheck || (id >= firstSideCheck && id < firstSideCheck + 4)) {
            storeChecks(dialog);
            applyEnabling(dialog);
        }
        if (id == helpButton) {
            (void)settings::openHelpPage(dialog.owner(), "linking");
        }
        // Listening alone, and Help, change nothing until OK.
    }

private:
    void applyEnabling(Dialog& dialog) const {
        const bool network = links_.networkEnabled != 0;
        dialog.enableItem(listenCheck, network);
        dialog.enableItem(sidesHeading, network);
        for (int32_t i = 0; i < 4; ++i) {
            dialog.enableItem(firstSideCheck + i, network);
            dialog.enableItem(firstHostEdit + i, network && links_.sideEnabled[i] != 0);
        }
    }

    void storeChecks(Dialog& dialog) {
        links_.networkEnabled = dialog.isButtonChecked(networkCheck) ? 1 : 0;
        links_.listenEnabled = dialog.isButtonChecked(listenCheck) ? 1 : 0;
        for (int32_t i = 0; i < 4; ++i) {
            links_.sideEnabled[i] = dialog.isButtonChecked(firstSideCheck + i) ? 1 : 0;
        }
    }

    void copyHosts(Dialog& dialog) {
        std::string hosts[4];
        for (int32_t i = 0; i < 4; ++i) {
            hosts[i] = dialog.getItemText(firstHostEdit + i);
        }
        // The simulation thread reads the hosts in its link upkeep.
        const platform::threads::ScopedLock guard(links_);
        for (int32_t i = 0; i < 4; ++i) {
            const size_t length = std::min<size_t>(hosts[i].size(), size_t(hostCharacters));
            std::memcpy(links_.sideHosts[i], hosts[i].data(), length);
            links_.sideHosts[i][length] = '\0';
        }
    }

    LinkManager& links_;
};

class StatusProcedure final : public DialogProcedure {
public:
    StatusProcedure(World* world, LinkManager& links) : world_(world), links_(links) {}

    void onInit(Dialog& dialog) override {
        if (world_ == nullptr) {
            dialog.endDialog(2);
            return;
        }
        // "Your World:" names this computer even with networking off, before Network Settings
        // has looked it up (with networking on, the links' start has).
        if (!links_.libraryLoaded() && links_.localHostName[0] == '\0') {
            links_.lookUpLocalHost();
        }
        refresh(dialog);
        dialog.setTimer(refreshTimer, refreshPeriodMs);
        if (settings::dialUpFlagSet()) {
            dialog.enableItem(networkButton, false);
        }
    }

    void onTimer(Dialog& dialog, uint32_t id) override {
        if (id == refreshTimer) {
            refresh(dialog);
        }
    }

    void onCommand(Dialog& dialog, int32_t id, int32_t notification) override {
        if (id == networkButton && notification == platform::dialog::notifyClicked) {
            // Owned by this dialog; the new state shows on the next tick.
            runNetworkSettingsDialog(dialog.owner(), links_);
            return;
        }
        if (id == idOk || id == idCancel) {
            dialog.endDialog(id == idOk ? 1 : 0);
        }
    }

    void onDestroy(Dialog& dialog) override { dialog.killTimer(refreshTimer); }

private:
    void refresh(Dialog& dialog) const {
        links_.refreshStatus(dialog);
        setNumber(dialog, populationText, world_->biotCount);
        setNumber(dialog, ticksText, world_->frameCount);
        setNumber(dialog, deathsText, world_->deathsLastPeriod);
        setNumber(dialog, birthsText, world_->birthsLastPeriod);
        statuschart::refresh(dialog, *world_);
    }

    static void setNumber(Dialog& dialog, int32_t id, int32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", uint32_t(value));
        dialog.setItemText(id, text);
    }

    World* world_;
    LinkManager& links_;
};

} // namespace

// The side lines, their counts and the heading of the World Status dialog.
void LinkManager::refreshStatus(platform::dialog::Dialog& dialog) const {
    char line[LinkManager::statusTextSize];
    char entered[LinkManager::statusTextSize];
    char exited[LinkManager::statusTextSize];
    for (int32_t i = 0; i < 4; ++i) {
        describeSide(i, line, entered, exited);
        dialog.setItemText(firstEnteredControl + i, entered);
        dialog.setItemText(firstExitedControl + i, exited);
        dialog.setItemText(firstLineControl + i, line);
    }
    std::snprintf(line, sizeof line, "Your World: %s", localHostName);
    dialog.setItemText(headingControl, line);
}

int32_t runNetworkSettingsDialog(platform::window::Window* owner, LinkManager& links) {
    NetworkSettingsProcedure procedure(links);
    return platform::dialog::runModal(networkSettingsDialog(), procedure, owner);
}

int32_t runNetworkSettingsDialog(platform::window::Window* owner) {
    return runNetworkSettingsDialog(owner, theLinkManager());
}

int32_t runStatusDialog(platform::window::Window* owner, World* world, LinkManager& links) {
    StatusProcedure procedure(world, links);
    return platform::dialog::runModal(statusDialog(), procedure, owner);
}

int32_t runStatusDialog(platform::window::Window* owner, World* world) {
    return runStatusDialog(owner, world, theLinkManager());
}

} // namespace quorvane
