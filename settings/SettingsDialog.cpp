#include "settings/SettingsDialog.h"

#include "platform/registry/RegistryStore.h"
#include "platform/saver/SaverLibrary.h"
#include "platform/system/FileOperations.h"
#include "platform/system/System.h"
#include "platform/window/MessageBox.h"
#include "platform/window/Window.h"
#include "registry/HelpPage.h"
#include "registry/InstallValues.h"
#include "registry/RegistryKey.h"
#include "settings/Settings.h"
#include "world/World.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

namespace settings {

using namespace platform::dialog;

namespace {

constexpr const char* programCaption = "Quorvane 3.14";

// Layout, in dialog units: two columns of groups, the options beside them and the buttons on
// the right.
constexpr int32_t margin = 7;
constexpr int32_t leftX = margin; // "For each session:" and "Environment"
constexpr int32_t leftWidth = 150;
constexpr int32_t optionsX = 163; // "Options" and "Linked worlds"
constexpr int32_t optionsWidth = 128;
constexpr int32_t buttonX = 297; // the right-hand column
constexpr int32_t buttonWidth = 43;
constexpr int32_t buttonHeight = 14;
constexpr int32_t checkHeight = 10;
constexpr int32_t labelHeight = 8;
constexpr int32_t listRowStep = 15; // one label and drop-down list
constexpr int32_t listHeight = 100; // the open list
constexpr int32_t optionStep = 10;  // one check box or radio button of "Options"
constexpr int32_t bottom = 212;     // where the groups and the last button end

class SettingsProcedure final : public DialogProcedure {
public:
    SettingsProcedure(World* liveWorld, const NetworkAccess& network)
        : world_(liveWorld), network_(network) {}

    void onInit(Dialog& dialog) override {
        if (world_ == nullptr) {
            ownWorld_.reset(new (std::nothrow) World(dialog.owner(), network_.links));
            if (ownWorld_ == nullptr) {
                dialog.endDialog(idCancel);
                return;
            }
            world_ = ownWorld_.get();
        }
        dialog.setCaption(std::string(programCaption) + " Settings");
        load(*world_);
        fillControls(dialog, *world_);
        shown_ = controlStates(dialog);
        if (dialUpFlagSet()) {
            dialog.enableItem(idNetwork, false);
        }
        dialog.enableItem(idUseMouse, !fixedMouse());
    }

    void onCommand(Dialog& dialog, int32_t id, int32_t notification) override {
        if (notification != notifyClicked) {
            return;
        }
        switch (id) {
        case idOk:
            readControls(dialog, *world_);
            // A store that cannot be written is said; the dialog stays with the user's choices,
            // to be confirmed again once the store is put right, or cancelled.
            if (save(*world_, untouchedKept(dialog))) {
                dialog.endDialog(1);
            } else {
                showStoreFailure(dialog);
            }
            break;
        case idCancel:
            dialog.endDialog(0);
            break;
        case idErasePopulation:
            erasePopulation(dialog);
            break;
        case idNetwork:
            if (network_.openNetworkSettings != nullptr) {
                network_.openNetworkSettings(dialog.owner());
            }
            break;
        case idNeedHelp:
            help(dialog);
            break;
        }
    }

    void onDestroy(Dialog&) override {
        if (ownWorld_ != nullptr) {
            world_ = nullptr;
            ownWorld_.reset();
        }
    }

private:
    void erasePopulation(Dialog& dialog) {
        using namespace platform::window;
        using platform::system::Removal;
        switch (platform::system::removeFile(world_->populationPath)) {
        case Removal::Removed:
            messageBox(dialog.owner(), "The current population has been erased.", programCaption,
                       MessageIcon::Information, MessageButtons::Ok);
            break;
        case Removal::Missing:
            messageBox(dialog.owner(), "Population already erased.", programCaption,
                       MessageIcon::Warning, MessageButtons::Ok);
            break;
        case Removal::Refused:
            // Still there: saying it was erased already would be untrue.
            messageBox(dialog.owner(), "The current population could not be erased.",
                       programCaption, MessageIcon::Warning, MessageButtons::Ok);
            break;
        }
    }

    void help(Dialog& dialog) {
        // The configuration dialog and a watching window stay as they are: the help page opens
        // beside them.
        const bool keepRunning = ownWorld_ != nullptr ||
                                 platform::saver::saverHosting() == platform::saver::Hosting::Watch;
        if (keepRunning) {
            openHelp(dialog);
            return;
        }
        // The saver ends here: keep what the user set and the population first, and say what
        // could not be kept.
        if (world_->halted.load() == 0 && world_->preview == 0) {
            readControls(dialog, *world_);
            if (!save(*world_, untouchedKept(dialog))) {
                showStoreFailure(dialog);
            }
            const World::SaveReport report = world_->save();
            if (!report.written && !report.problem.empty()) {
                platform::window::messageBox(dialog.owner(),
                                             "The population could not be saved to " +
                                                 world_->populationPath + ": " + report.problem +
                                                 ".",
                                             programCaption, platform::window::MessageIcon::Warning,
                                             platform::window::MessageButtons::Ok);
            }
        }
        if (!openHelp(dialog)) {
            return; // nothing opened: the saver stays, the settings are kept
        }
        if (platform::window::Window* owner = dialog.owner()) {
            owner->postMessage(platform::window::msgQuit, 0, 0);
        }
        dialog.endDialog(0);
    }

    // Says that the settings could not be stored, where, and why.
    static void showStoreFailure(Dialog& dialog) {
        using namespace platform::window;
        const std::string file =
            platform::registry::storeFilePath(platform::registry::Root::CurrentUser);
        std::string why = platform::system::replacementProblem(file);
        if (why.empty()) {
            why = "it cannot be written";
        }
        messageBox(dialog.owner(),
                   "Your settings could not be stored in " + file + ": " + why + ".",
                   programCaption, MessageIcon::Warning, MessageButtons::Ok);
    }

    // What one control shows.
    struct ControlState {
        int32_t id;
        bool checked;
        int32_t selection;
        std::string text;
        bool operator==(const ControlState&) const = default;
    };

    static std::vector<ControlState> controlStates(const Dialog& dialog) {
        std::vector<ControlState> states;
        for (const Setting& setting : settingsTable()) {
            for (int32_t id : setting.ids) {
                if (id != 0) {
                    states.push_back({id, dialog.isButtonChecked(id), dialog.comboGetSelection(id),
                                      dialog.getItemText(id)});
                }
            }
        }
        return states;
    }

    // OK stores what the user changed, and what the store does not hold yet; a value the user
    // left alone keeps its stored form, even one that load bounded or that no list offers.
    SaveFilter untouchedKept(const Dialog& dialog) const {
        const std::vector<ControlState> now = controlStates(dialog);
        return [this, now](std::string_view name) {
            for (const Setting& setting : settingsTable()) {
                if (name != setting.name) {
                    continue;
                }
                for (int32_t id : setting.ids) {
                    for (size_t i = 0; id != 0 && i < now.size(); ++i) {
                        if (now[i].id == id && !(now[i] == shown_[i])) {
                            return true;
                        }
                    }
                }
            }
            // The Windows NT family never lets the saver's mouse feed: the dialog stores it off.
            if (name == "mouse" && fixedMouse() == 0) {
                return true;
            }
            return !isStored(name);
        };
    }

    static bool isStored(std::string_view name) {
        if (name == "name") {
            char text[WindowKey::nameCapacity];
            return theWindowKey().readString("name", text, sizeof text);
        }
        // No stored value gives back whichever fallback is asked for.
        const SaverKey& key = theSaverKey();
        return key.readInt(name, 0) == key.readInt(name, 1);
    }

    static bool openHelp(Dialog& dialog) { return openHelpPage(dialog.owner()); }

    // The running world's, or without one the dialog's own, which holds the settings only.
    World* world_ = nullptr;
    std::unique_ptr<World> ownWorld_;
    NetworkAccess network_;
    std::vector<ControlState> shown_; // as fillControls left them
};

} // namespace

DialogTemplate settingsDialogTemplate() {
    DialogTemplate t;
    t.id = settingsDialogId;
    t.title = std::string(programCaption) + " Settings";
    t.fontName = "Comic Sans MS";
    t.pointSize = 8;
    t.width = 347;
    t.height = 220;

    auto add = [&t](int32_t id, ControlKind kind, const char* text, int32_t x, int32_t y,
                    int32_t width, int32_t height, uint32_t style = styleNone) {
        t.controls.push_back(ControlTemplate{id, kind, text, x, y, width, height, style});
        return &t.controls.back();
    };

    // For each session.
    const int32_t sessionY = 5;
    const int32_t insetX = leftX + 8;
    add(idStatic, ControlKind::GroupBox, "For each session:", leftX, sessionY, leftWidth, 62);
    add(idStartNewPopulation, ControlKind::RadioButton, "Start with a new population", insetX,
        sessionY + 12, leftWidth - 16, checkHeight, styleGroupStart);
    add(idStayWithPopulation, ControlKind::RadioButton, "Stay with current population", insetX,
        sessionY + 24, leftWidth - 16, checkHeight);
    add(idErasePopulation, ControlKind::PushButton, "Erase Current Population", insetX,
        sessionY + 40, 98, buttonHeight);

    // Environment: a label and a list on each row.
    struct ListRow {
        int32_t id;
        const char* label;
    };
    const ListRow rows[] = {
        {idMutationRate, "Mutation rate:"},
        {idStartingPopulation, "Starting population:"},
        {idFriction, "Friction:"},
        {idSolarIntensity, "Solar Intensity:"},
        {idLifeSpan, "Life Span:"},
        {idRegenerationCost, "Regeneration Cost:"},
        {idRegenerationRate, "Regeneration Rate:"},
        {idSpeed, "Speed:"},
    };
    const int32_t environmentY = 71;
    const int32_t listX = leftX + 73;
    const int32_t listWidth = leftWidth - 73 - 8;
    add(idStatic, ControlKind::GroupBox, "Environment", leftX, environmentY, leftWidth,
        bottom - environmentY);
    int32_t rowY = environmentY + 13;
    for (const ListRow& row : rows) {
        add(idStatic, ControlKind::StaticText, row.label, insetX, rowY + 2, listX - insetX - 2,
            labelHeight);
        add(row.id, ControlKind::DropDownList, "", listX, rowY, listWidth, listHeight);
        rowY += listRowStep;
    }

    // Options, in four parts with a heading each.
    const int32_t optionsY = 5;
    const int32_t headingX = optionsX + 8;
    const int32_t optionX = optionsX + 14;
    const int32_t optionWidth = optionsWidth - 14 - 4;
    int32_t y = optionsY + 12;
    auto heading = [&](const char* text) {
        add(idStatic, ControlKind::StaticText, text, headingX, y, optionsWidth - 16, labelHeight);
        y += optionStep - 1;
    };
    auto option = [&](int32_t id, ControlKind kind, const char* text, uint32_t style = styleNone) {
        add(id, kind, text, optionX, y, optionWidth, checkHeight, style);
        y += optionStep;
    };
    const int32_t partGap = 2;
    add(idStatic, ControlKind::GroupBox, "Options", optionsX, optionsY, optionsWidth, 172);
    heading("In General:");
    option(idTurnOffSounds, ControlKind::CheckBox, "Turn off sounds");
    option(idUseMouse, ControlKind::CheckBox, "Use Mouse");
    option(idFlickerFree, ControlKind::CheckBox, "Flicker free display (slower)");
    y += partGap;
    heading("Behaviors:");
    option(idParentAttack, ControlKind::CheckBox, "Allow parent to attack child");
    option(idSiblingsAttack, ControlKind::CheckBox, "Allow siblings to battle");
    y += partGap;
    heading("Reproduction:");
    option(idAsexual, ControlKind::RadioButton, "Asexual", styleGroupStart);
    option(idSexual, ControlKind::RadioButton, "Sexual");
    option(idBoth, ControlKind::RadioButton, "Both asexual and sexual");
    y += partGap;
    heading("Color Reactions:");
    option(idSingleSegmentChange, ControlKind::CheckBox, "Allow single segment change");
    option(idRadialColorChange, ControlKind::CheckBox, "Allow radial color change");
    option(idCompleteColorChange, ControlKind::CheckBox, "Allow complete color change");

    // The name linked worlds know this one by.
    const int32_t linkedY = 181;
    add(idStatic, ControlKind::GroupBox, "Linked worlds", optionsX, linkedY, optionsWidth,
        bottom - linkedY);
    add(idStatic, ControlKind::StaticText, "World name:", headingX, linkedY + 14, 44, labelHeight);
    ControlTemplate* name = add(idWorldName, ControlKind::Edit, "", headingX + 46, linkedY + 12,
                                optionsWidth - 46 - 16, 12);
    name->textLimit = nameLengthMax;

    // The right-hand column.
    add(idNetwork, ControlKind::PushButton, "&Network...", buttonX, 9, buttonWidth, buttonHeight);
    add(idOk, ControlKind::DefaultPushButton, "OK", buttonX, bottom - 3 * buttonHeight - 14,
        buttonWidth, buttonHeight);
    add(idCancel, ControlKind::PushButton, "Cancel", buttonX, bottom - 2 * buttonHeight - 10,
        buttonWidth, buttonHeight);
    add(idNeedHelp, ControlKind::PushButton, "Need &Help?", buttonX, bottom - buttonHeight,
        buttonWidth, buttonHeight);
    return t;
}

int32_t runSettingsDialog(platform::window::Window* owner, World* world,
                          const NetworkAccess& network) {
    SettingsProcedure procedure(world, network);
    return runModal(settingsDialogTemplate(), procedure, owner);
}

} // namespace settings

} // namespace quorvane
