#include "installer/Installer.h"

#include "installer/StartMenu.h"
#include "platform/system/System.h"
#include "platform/window/RecordingMessageBox.h"
#include "registry/RegistryKey.h"
#include "tests/installer/InstallerTestSupport.h"
#include "tests/support/TemporaryHome.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {

namespace fs = std::filesystem;
using platform::window::MessageAnswer;
using platform::window::MessageButtons;
using platform::window::MessageIcon;
using platform::window::RecordingMessageBoxBackend;
using platform::window::ScriptedAnswers;
using platform::window::ShownMessageBox;

namespace {

constexpr MessageAnswer Yes = MessageAnswer::Yes;
constexpr MessageAnswer No = MessageAnswer::No;

// The boxes as "Icon: text"; the caption and the buttons are checked for every box on the way.
std::vector<std::string> described(const std::vector<ShownMessageBox>& boxes) {
    std::vector<std::string> out;
    for (const ShownMessageBox& box : boxes) {
        EXPECT_EQ(box.caption, "Quorvane 3.14");
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.buttons == MessageButtons::YesNo, box.icon == MessageIcon::Question)
            << "questions and only questions have Yes and No: " << box.text;
        out.push_back(std::string(platform::window::iconName(box.icon)) + ": " + box.text);
    }
    return out;
}

const std::string askStartMenu = std::string("Question: ") + installer::addToStartMenuQuestion;
const std::string askSaver = std::string("Question: ") + installer::installSaverQuestion;
const std::string askDial = std::string("Question: ") + installer::dialQuestion;
const std::string askRemove = std::string("Question: ") + installer::removeQuestion;
const std::string saverDone = std::string("Information: ") + installer::saverInstalled;
const std::string saverFailed = std::string("Warning: ") + installer::saverInstallFailed;
const std::string saverCurrent = std::string("Information: ") + installer::saverAlreadyInstalled;
const std::string linksFailed = std::string("Warning: ") + installer::addToStartMenuFailed;
const std::string removedAll = std::string("Information: ") + installer::removed;

const std::string saverBytes = "#!/bin/sh\necho the saver\n";

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_.emplace();
        root = home_->root();
        homeVariable_.emplace("HOME", (root + "/home").c_str());
        fakeViewer_.emplace(root + "/bin");
        useDistribution(root + "/dist");
    }

    void TearDown() override {
        fs::current_path(startDirectory_);
        platform::system::setWindowsNTForTesting(false);
        platform::window::installMessageBoxBackend(nullptr);
    }

    // Makes the folder the distribution, with the saver and the read-me, and goes into it.
    void useDistribution(const std::string& folder) {
        dist = folder;
        fs::create_directories(dist);
        writeWholeFile(distSaver(), saverBytes);
        fs::permissions(distSaver(), fs::perms(0755));
        writeWholeFile(dist + "/Readme.txt", "read me\n");
        fs::current_path(dist);
    }

    std::vector<std::string> run(installer::Mode mode, std::vector<MessageAnswer> answers) {
        auto backend = std::make_unique<RecordingMessageBoxBackend>(ScriptedAnswers(answers));
        RecordingMessageBoxBackend* recording = backend.get();
        platform::window::installMessageBoxBackend(std::move(backend));
        EXPECT_EQ(installer::runInstaller(mode), 0);
        EXPECT_EQ(recording->unusedAnswers(), 0u) << "a question the test expected was not asked";
        if (mode == installer::Mode::Install) {
            // The viewer outlives the run; wait for it, so that it never starts in a folder a
            // later test has removed. Where it should not start, a short look must do.
            bool expected = fs::exists(dist + "/Readme.txt") && viewerReachable;
            viewerStart = fakeViewer_->waitForStart(expected ? std::chrono::seconds(10)
                                                             : std::chrono::milliseconds(300));
        }
        return described(recording->boxes());
    }
    std::vector<std::string> install(std::vector<MessageAnswer> answers) {
        return run(installer::Mode::Install, std::move(answers));
    }
    std::vector<std::string> remove(std::vector<MessageAnswer> answers) {
        return run(installer::Mode::Remove, std::move(answers));
    }

    static std::optional<std::string> installValue(const char* name) {
        InstallKey key;
        char buffer[4096] = "";
        if (!key.readString(name, buffer, sizeof buffer)) {
            return std::nullopt;
        }
        return std::string(buffer);
    }

    [[nodiscard]] std::string distSaver() const { return dist + "/Quorvane 3,1.scr"; }
    [[nodiscard]] std::string systemDirectory() const { return root + "/data/quorvane"; }
    [[nodiscard]] std::string installedSaver() const {
        return systemDirectory() + "/Quorvane 3,1.scr";
    }
    [[nodiscard]] std::string menuFolder() const {
        return root + "/data/applications/Quorvane 3.1";
    }
    [[nodiscard]] std::string link(const char* name) const { return menuFolder() + "/" + name; }

    std::string root;
    std::string dist;
    bool viewerReachable = true;
    // How the read-me viewer was started by the last installation, if it was.
    std::optional<FakeViewer::Start> viewerStart;

private:
    fs::path startDirectory_ = fs::current_path();
    std::optional<TemporaryHome> home_;
    std::optional<ScopedVariable> homeVariable_;
    std::optional<FakeViewer> fakeViewer_;
};

TEST_F(InstallerTest, AnsweringNoToEverythingOnlyRecordsTheDirectoryAndOpensTheReadme) {
    EXPECT_EQ(install({No, No}), (std::vector<std::string>{askStartMenu, askSaver}));
    EXPECT_EQ(installValue("directory"), dist);
    EXPECT_EQ(installValue("dialup"), std::nullopt);
    EXPECT_FALSE(fs::exists(menuFolder()));
    EXPECT_FALSE(fs::exists(installedSaver()));
    EXPECT_TRUE(fs::exists(distSaver()));

    ASSERT_TRUE(viewerStart) << "the read-me viewer was not started";
    EXPECT_EQ(viewerStart->directory, dist);
    EXPECT_EQ(viewerStart->arguments, (std::vector<std::string>{"Readme.txt"}));
}

TEST_F(InstallerTest, InstallingTheSaverRecordsTheDialAnswerAndMovesTheSaver) {
    struct Case {
        MessageAnswer dial;
        const char* dialup;
    };
    for (Case c : {Case{No, "0"}, Case{Yes, "1"}}) {
        SCOPED_TRACE(c.dialup);
        writeWholeFile(distSaver(), saverBytes);
        fs::permissions(distSaver(), fs::perms(0755));
        EXPECT_EQ(install({No, Yes, c.dial}),
                  (std::vector<std::string>{askStartMenu, askSaver, askDial, saverDone}));
        EXPECT_EQ(installValue("dialup"), c.dialup);
        EXPECT_EQ(readWholeFile(installedSaver()), saverBytes);
        EXPECT_EQ(fs::status(installedSaver()).permissions() & fs::perms::owner_exec,
                  fs::perms::owner_exec)
            << "the saver stays a program";
        EXPECT_FALSE(fs::exists(distSaver())) << "the source goes after a good copy";
        EXPECT_EQ(leftoverTemporaryFiles(systemDirectory()), 0u);
    }
}

TEST_F(InstallerTest, DecliningTheSaverLeavesTheDialValueAlone) {
    InstallKey key;
    ASSERT_TRUE(key.writeString("dialup", "1"));
    EXPECT_EQ(install({No, No}), (std::vector<std::string>{askStartMenu, askSaver}));
    EXPECT_EQ(installValue("dialup"), "1");
}

TEST_F(InstallerTest, AFailedCopyIsReportedAndKeepsTheSource) {
    // No source at all.
    fs::remove(distSaver());
    EXPECT_EQ(install({No, Yes, No}),
              (std::vector<std::string>{askStartMenu, askSaver, askDial, saverFailed}));
    EXPECT_EQ(installValue("dialup"), "0") << "the answer is recorded before the copy";

    // A source, but a target that cannot be written: a folder stands where the saver would go.
    writeWholeFile(distSaver(), saverBytes);
    fs::create_directories(installedSaver() + "/inside");
    EXPECT_EQ(install({No, Yes, Yes}),
              (std::vector<std::string>{askStartMenu, askSaver, askDial, saverFailed}));
    EXPECT_EQ(readWholeFile(distSaver()), saverBytes);
    EXPECT_TRUE(fs::is_directory(installedSaver()));
    EXPECT_EQ(leftoverTemporaryFiles(systemDirectory()), 0u);
}

TEST_F(InstallerTest, RunFromTheSystemDirectoryTheInstalledSaverIsKept) {
    fs::create_directories(systemDirectory());
    useDistribution(systemDirectory());
    EXPECT_EQ(install({No, Yes, No}),
              (std::vector<std::string>{askStartMenu, askSaver, askDial, saverDone}));
    EXPECT_EQ(readWholeFile(installedSaver()), saverBytes);
}

TEST_F(InstallerTest, StartMenuLinksPointIntoTheInstallationDirectory) {
    EXPECT_EQ(install({Yes, No}), (std::vector<std::string>{askStartMenu, askSaver}));
    DesktopEntry program = readDesktopEntry(link("Quorvane.desktop"));
    EXPECT_EQ(program.value("Type"), "Application");
    EXPECT_EQ(program.value("Name"), "Quorvane");
    EXPECT_EQ(program.command(), (std::vector<std::string>{dist + "/Quor31"}));
    EXPECT_EQ(program.value("Path"), dist);
    EXPECT_EQ(program.value("Icon"), dist + "/quorvane.png");
    EXPECT_NE(program.value("Categories"), "");
    EXPECT_EQ(readDesktopEntry(link("Quorvane Help.desktop")).command(),
              (std::vector<std::string>{"xdg-open", dist + "/quor31.html"}));
    EXPECT_EQ(readDesktopEntry(link("Readme.desktop")).command(),
              (std::vector<std::string>{"xdg-open", dist + "/Readme.txt"}));
    EXPECT_TRUE(fs::exists(root + "/config/menus/applications-merged/quorvane-3.1.menu"));
    EXPECT_TRUE(fs::exists(root + "/data/desktop-directories/quorvane-3.1.directory"));
    if (!haveDesktopFileValidate()) {
        GTEST_SKIP() << "desktop-file-validate is not installed; the entries were not validated";
    }
    expectValidEntries({link("Quorvane.desktop"), link("Quorvane Help.desktop"),
                        link("Readme.desktop"),
                        root + "/data/desktop-directories/quorvane-3.1.directory"});
}

TEST_F(InstallerTest, AnAwkwardlyNamedDirectoryStillGivesWorkingLinks) {
    useDistribution(root + "/dist with \"quotes\", $HOME, `ticks`, back\\slash & 100%");
    EXPECT_EQ(install({Yes, Yes, No}),
              (std::vector<std::string>{askStartMenu, askSaver, askDial, saverDone}));
    DesktopEntry program = readDesktopEntry(link("Quorvane.desktop"));
    EXPECT_EQ(program.command(), (std::vector<std::string>{dist + "/Quor31"}));
    EXPECT_EQ(program.value("Path"), dist);
    EXPECT_EQ(readDesktopEntry(link("Readme.desktop")).command(),
              (std::vector<std::string>{"xdg-open", dist + "/Readme.txt"}));
    if (!haveDesktopFileValidate()) {
        GTEST_SKIP() << "desktop-file-validate is not installed; the entries were not validated";
    }
    expectValidEntries(
        {link("Quorvane.desktop"), link("Quorvane Help.desktop"), link("Readme.desktop")});
}

TEST_F(InstallerTest, LinksThatCannotBeMadeAreReportedAndTheInstallationGoesOn) {
    struct Case {
        const char* what;
        std::string distribution;
        bool blockProgramsFolder;
    };
    const std::string deep = root + "/" + std::string(250, 'd');
    for (const Case& c : {Case{"programs folder is a file", root + "/dist", true},
                          Case{"a line break in the directory", root + "/dist\nExec=evil", false},
                          Case{"a link path over 259 characters", deep, false}}) {
        SCOPED_TRACE(c.what);
        ScopedVariable data("XDG_DATA_HOME", (c.distribution + "-data").c_str());
        std::string programs = c.distribution + "-data/applications";
        if (c.blockProgramsFolder) {
            writeWholeFile(programs, "not a folder");
        }
        useDistribution(c.distribution);
        EXPECT_EQ(
            install({Yes, Yes, No}),
            (std::vector<std::string>{askStartMenu, linksFailed, askSaver, askDial, saverDone}));
        EXPECT_FALSE(fs::exists(programs + "/Quorvane 3.1/Quorvane.desktop"));
    }
}

TEST_F(InstallerTest, InstallingAgainFromTheSameFolderSaysTheSaverIsInPlace) {
    EXPECT_EQ(install({No, Yes, No}),
              (std::vector<std::string>{askStartMenu, askSaver, askDial, saverDone}));
    EXPECT_EQ(install({No, Yes, No}),
              (std::vector<std::string>{askStartMenu, askSaver, askDial, saverCurrent}));
    EXPECT_EQ(readWholeFile(installedSaver()), saverBytes);
}

TEST_F(InstallerTest, ASecondInstallationReplacesTheSaverAndOverwritesTheLinks) {
    EXPECT_EQ(install({Yes, Yes, No}),
              (std::vector<std::string>{askStartMenu, askSaver, askDial, saverDone}));
    writeWholeFile(link("Readme.desktop"), "damaged");

    useDistribution(root + "/second");
    writeWholeFile(distSaver(), "#!/bin/sh\necho the new saver\n");
    EXPECT_EQ(install({Yes, Yes, Yes}),
              (std::vector<std::string>{askStartMenu, askSaver, askDial, saverDone}));
    EXPECT_EQ(readWholeFile(installedSaver()), "#!/bin/sh\necho the new saver\n");
    EXPECT_EQ(installValue("directory"), root + "/second");
    EXPECT_EQ(installValue("dialup"), "1");
    EXPECT_EQ(readDesktopEntry(link("Readme.desktop")).command(),
              (std::vector<std::string>{"xdg-open", root + "/second/Readme.txt"}));
    EXPECT_EQ(readDesktopEntry(link("Quorvane.desktop")).command(),
              (std::vector<std::string>{root + "/second/Quor31"}));
    EXPECT_EQ(leftoverTemporaryFiles(menuFolder()), 0u);
}

TEST_F(InstallerTest, RemovalDeletesTheSaverThePopulationAndTheLinksOnly) {
    EXPECT_EQ(install({Yes, Yes, No}),
              (std::vector<std::string>{askStartMenu, askSaver, askDial, saverDone}));
    writeWholeFile(systemDirectory() + "/quor31.dat", "population");
    std::string store = root + "/etc-xdg/quorvane/machine.reg";
    std::string storeBefore = readWholeFile(store);

    // Answered No, nothing changes.
    std::vector<std::string> before = treeListing(root);
    EXPECT_EQ(remove({No}), (std::vector<std::string>{askRemove}));
    EXPECT_EQ(treeListing(root), before);

    EXPECT_EQ(remove({Yes}), (std::vector<std::string>{askRemove, removedAll}));
    EXPECT_FALSE(fs::exists(installedSaver()));
    EXPECT_FALSE(fs::exists(systemDirectory() + "/quor31.dat"));
    EXPECT_FALSE(fs::exists(menuFolder()));
    EXPECT_FALSE(fs::exists(root + "/config/menus/applications-merged/quorvane-3.1.menu"));
    EXPECT_FALSE(fs::exists(root + "/data/desktop-directories/quorvane-3.1.directory"));
    EXPECT_EQ(readWholeFile(store), storeBefore) << "the registry values stay";
    EXPECT_TRUE(fs::exists(dist + "/Readme.txt")) << "the installation directory stays";
}

// What stays is named, and the removal is not said to be complete; a population kept aside as
// damaged goes with the population.
TEST_F(InstallerTest, RemovalThatLeavesSomethingBehindSaysWhat) {
    fs::create_directories(installedSaver()); // a folder where the saver was: not deletable
    writeWholeFile(systemDirectory() + "/quor31.dat", "population");
    writeWholeFile(systemDirectory() + "/quor31.dat.bad", "damaged population");
    EXPECT_EQ(remove({Yes}), (std::vector<std::string>{
                                 askRemove, std::string("Warning: ") + installer::notRemovedFirst +
                                                installedSaver() + installer::notRemovedLast}));
    EXPECT_FALSE(fs::exists(systemDirectory() + "/quor31.dat"));
    EXPECT_FALSE(fs::exists(systemDirectory() + "/quor31.dat.bad"));
    fs::remove(installedSaver());
}

TEST_F(InstallerTest, RemovalWithNothingInstalledStillReports) {
    EXPECT_EQ(remove({Yes}), (std::vector<std::string>{askRemove, removedAll}));
}

TEST_F(InstallerTest, OnWindowsNT351ThereIsNoStartMenuAndTheSaverTakesTheShortName) {
    platform::system::setPlatformVersionForTesting(
        {platform::system::PlatformFamily::WindowsNT, 3, 51});
    EXPECT_EQ(install({Yes, No}), (std::vector<std::string>{askSaver, askDial, saverDone}));
    EXPECT_EQ(readWholeFile(systemDirectory() + "/Quor31.scr"), saverBytes);
    EXPECT_FALSE(fs::exists(installedSaver()));
    EXPECT_FALSE(fs::exists(menuFolder()));

    writeWholeFile(installedSaver(), "a long-named saver is not this platform's");
    EXPECT_EQ(remove({Yes}), (std::vector<std::string>{askRemove, removedAll}));
    EXPECT_FALSE(fs::exists(systemDirectory() + "/Quor31.scr"));
    EXPECT_TRUE(fs::exists(installedSaver()));
}

TEST_F(InstallerTest, NoReadmeOrNoViewerMeansNoViewerAndNoMessage) {
    fs::remove(dist + "/Readme.txt");
    EXPECT_EQ(install({No, No}), (std::vector<std::string>{askStartMenu, askSaver}));
    EXPECT_FALSE(viewerStart);

    writeWholeFile(dist + "/Readme.txt", "read me\n");
    ScopedVariable noViewer("PATH", (root + "/empty").c_str());
    viewerReachable = false;
    EXPECT_EQ(install({No, No}), (std::vector<std::string>{askStartMenu, askSaver}));
    EXPECT_FALSE(viewerStart);
}

// This platform has no Display Properties dialog and no Start Menu: the texts say what the
// installation does here, where the Windows build keeps the Windows texts.
TEST(InstallerTexts, NameNoDialogOrMenuThisPlatformLacks) {
    for (const char* text : {installer::addToStartMenuQuestion, installer::addToStartMenuFailed,
                             installer::saverInstalled}) {
        EXPECT_EQ(std::string(text).find("Display Properties"), std::string::npos) << text;
        EXPECT_EQ(std::string(text).find("Start Menu"), std::string::npos) << text;
    }
}

TEST(InstallerMode, AnyArgumentInstallsAndNoneRemoves) {
    EXPECT_EQ(installer::modeFromArguments(1), installer::Mode::Remove);
    EXPECT_EQ(installer::modeFromArguments(2), installer::Mode::Install);
    EXPECT_EQ(installer::modeFromArguments(5), installer::Mode::Install);
}

} // namespace

} // namespace quorvane
