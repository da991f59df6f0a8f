#pragma once
// What the settings tests share: a fresh store per test, the headless dialog backend, a
// recording message box, and a look at the stored values.

#include "platform/dialog/Dialog.h"
#include "platform/dialog/HeadlessDialog.h"
#include "platform/system/System.h"
#include "platform/window/MessageBox.h"
#include "registry/RegistryKey.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

class RecordingMessageBoxes final : public platform::window::MessageBoxBackend {
public:
    struct Shown {
        std::string text;
        std::string caption;
        platform::window::MessageIcon icon;
        platform::window::MessageButtons buttons;
    };

    explicit RecordingMessageBoxes(std::vector<Shown>& shown) : shown_(shown) {}

    platform::window::MessageAnswer show(platform::window::Window*, const std::string& text,
                                         const std::string& caption,
                                         platform::window::MessageIcon icon,
                                         platform::window::MessageButtons buttons) override {
        shown_.push_back({text, caption, icon, buttons});
        return platform::window::MessageAnswer::Ok;
    }

private:
    std::vector<Shown>& shown_;
};

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<platform::dialog::HeadlessDialogBackend>();
        dialogs = owned.get();
        previousDialogs = platform::dialog::installDialogBackend(std::move(owned));
        platform::window::installMessageBoxBackend(std::make_unique<RecordingMessageBoxes>(shown));
    }

    void TearDown() override {
        platform::dialog::installDialogBackend(std::move(previousDialogs));
        platform::window::installMessageBoxBackend(nullptr);
        platform::system::setWindowsNTForTesting(false);
    }

    // The stored number, or fallback when it is missing or not a number.
    static int32_t stored(const char* name, int32_t fallback = -12345) {
        return SaverKey().readInt(name, fallback);
    }
    static std::string storedName() {
        char name[64] = "<missing>";
        WindowKey().readString("name", name, sizeof name);
        return name;
    }

    TemporaryHome home;
    platform::dialog::HeadlessDialogBackend* dialogs = nullptr;
    std::unique_ptr<platform::dialog::DialogBackend> previousDialogs;
    std::vector<RecordingMessageBoxes::Shown> shown;
};

} // namespace quorvane
