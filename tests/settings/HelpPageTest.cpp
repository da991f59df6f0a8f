// The help page opened at a section: Network Settings' "Help" reaches the part on linking worlds.
#include "settings/HelpPage.h"

#include "links/LinkManager.h"
#include "links/NetworkDialogs.h"
#include "platform/system/Viewer.h"
#include "settings/RegistryKey.h"
#include "tests/settings/SettingsFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class HelpPageTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        platform::system::setViewerForTesting([this](const std::string& target) {
            viewed.push_back(target);
            return true;
        });
    }
    void TearDown() override {
        platform::system::setViewerForTesting({});
        SettingsFixture::TearDown();
    }
    std::vector<std::string> viewed;
};

TEST_F(HelpPageTest, NetworkSettingsHelpOpensThePageAtLinkingWorlds) {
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

TEST_F(HelpPageTest, WithoutAViewerTheUserIsToldSo) {
    platform::system::setViewerForTesting([](const std::string&) { return false; });
    EXPECT_FALSE(settings::openHelpPage(nullptr, "linking"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("could not be opened"), std::string::npos);
}

} // namespace
