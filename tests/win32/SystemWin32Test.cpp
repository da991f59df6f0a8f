// The installer's side of the system on Windows: the system directory, the platform's family,
// file copies that replace, and Start-Menu links that the shell reads back.
#include "platform/win32/SystemWin32.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PngWriter.h"
#include "platform/system/FileOperations.h"
#include "platform/system/ShellLink.h"
#include "platform/system/System.h"
#include "platform/system/Viewer.h"
#include "platform/win32/WideText.h"
#include "registry/HelpPage.h"
#include "registry/InstallValues.h"
#include "registry/RegistryKey.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <windows.h>
// The other Windows headers build on the types of windows.h.
#include <objbase.h>
#include <shlobj.h>

namespace quorvane {

namespace {

namespace files = platform::system;

TEST(SystemWin32, TheSystemDirectoryAndThePlatformAreTheRealOnes) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::string expected = platform::win32::utf8Text(system);
    EXPECT_EQ(files::systemDirectory(), expected);
    EXPECT_EQ(files::populationFilePath(), expected + "\\quor31.dat");
    EXPECT_EQ(files::populationFileLocations()[0], expected + "\\quor31.dat");
    EXPECT_EQ(files::populationFileLocations()[1], files::dataHome() + "\\Quorvane\\quor31.dat");
    EXPECT_EQ(files::platformFileName("\\Quorvane 3,1.scr"), "\\Quorvane 3,1.scr");
    EXPECT_TRUE(files::isWindowsNT()) << "Wine reports the NT family";
    EXPECT_TRUE(files::isLongNamePlatform());
    EXPECT_FALSE(files::programsFolder().empty());
    EXPECT_FALSE(files::currentDirectory().empty());
}

// A user who may not write in the system directory keeps the population in a folder of the
// user's own. When that folder is made it takes the system directory's file, once: a file
// erased from it later is not brought back, nor is the user's own ever overwritten. The folders
// are named outside the ANSI code page.
TEST(SystemWin32, APopulationTheUserMayNotWriteBesideTheSystemGoesToTheUsersOwnFolder) {
    TemporaryHome home;
    const std::string system = home.root() + "\\system Тест";
    const std::string user = home.root() + "\\Тест user";
    ASSERT_TRUE(files::createDirectories(system, 0700));
    ASSERT_TRUE(files::createDirectories(user, 0700));
    const std::string own = user + "\\Quorvane\\quor31.dat";

    EXPECT_EQ(files::populationFileIn(system, user, true), system + "\\quor31.dat");
    EXPECT_EQ(files::populationFileIn("", user, false), "");
    EXPECT_EQ(files::populationFileIn(system, "", false), system + "\\quor31.dat");

    writeWholeFile(system + "\\quor31.dat", "the shared world");
    EXPECT_EQ(files::populationFileIn(system, user, false), own);
    EXPECT_EQ(readWholeFile(own), "the shared world");

    writeWholeFile(own, "the user's own world");
    EXPECT_EQ(files::populationFileIn(system, user, false), own);
    EXPECT_EQ(readWholeFile(own), "the user's own world");

    // "Erase Current Population" in the settings: the next run starts anew.
    ASSERT_EQ(files::removeFile(own), files::Removal::Removed);
    EXPECT_EQ(files::populationFileIn(system, user, false), own);
    EXPECT_FALSE(files::canOpenForReading(own));
    EXPECT_EQ(files::removeFile(own), files::Removal::Missing);
}

TEST(SystemWin32, ACopyReplacesTheTargetAndAMissingSourceLeavesItAlone) {
    TemporaryHome home;
    const std::string source = home.root() + "\\source.scr";
    const std::string target = home.root() + "\\target.scr";
    writeWholeFile(source, "new program");
    writeWholeFile(target, "old program");
    ASSERT_TRUE(files::copyFile(source, target));
    EXPECT_EQ(readWholeFile(target), "new program");
    EXPECT_TRUE(files::isSameFile(target, home.root() + "\\.\\target.scr"));
    EXPECT_FALSE(files::isSameFile(source, target));

    EXPECT_FALSE(files::copyFile(home.root() + "\\missing.scr", target));
    EXPECT_EQ(readWholeFile(target), "new program");
    EXPECT_FALSE(files::copyFile(source, home.root() + "\\no-folder\\target.scr"));

    EXPECT_TRUE(files::deleteFile(target));
    EXPECT_FALSE(files::deleteFile(target)) << "already gone";
    EXPECT_FALSE(files::canOpenForReading(target));
    EXPECT_TRUE(files::writeFileReplacing(target, "written", 0644));
    EXPECT_EQ(readWholeFile(target), "written");
}

// A folder outside the ANSI code page ("C:\\Тест Quorvane") is the link's as it is.
TEST(SystemWin32, AStartMenuLinkIsAShellLinkWithItsTargetAndFolder) {
    TemporaryHome home;
    const std::string folder = home.root() + "\\Тест Quorvane";
    ASSERT_TRUE(files::createDirectories(folder, 0700));
    files::ShellLink link;
    link.name = "Quorvane";
    link.target = folder + "\\Quor31.exe";
    link.workingDirectory = folder;
    writeWholeFile(link.target, "the program");
    const std::string file = folder + "\\Quorvane.lnk";
    ASSERT_TRUE(files::saveShellLink(link, file));

    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IShellLinkW* shellLink = nullptr;
    IPersistFile* store = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, reinterpret_cast<void**>(&shellLink))));
    ASSERT_TRUE(
        SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&store))));
    ASSERT_TRUE(SUCCEEDED(store->Load(platform::win32::wideText(file).c_str(), STGM_READ)));
    // The target as the shell starts it: from the link's item list (Wine's GetPath gives the
    // ANSI form the link also keeps, for old readers).
    wchar_t path[MAX_PATH] = {};
    wchar_t directory[MAX_PATH] = {};
    LPITEMIDLIST items = nullptr;
    EXPECT_TRUE(SUCCEEDED(shellLink->GetIDList(&items)));
    EXPECT_TRUE(SHGetPathFromIDListW(items, path));
    CoTaskMemFree(items);
    EXPECT_TRUE(SUCCEEDED(shellLink->GetWorkingDirectory(directory, MAX_PATH)));
    store->Release();
    shellLink->Release();
    CoUninitialize();
    EXPECT_EQ(platform::win32::utf8Text(path), link.target);
    EXPECT_EQ(platform::win32::utf8Text(directory), link.workingDirectory);

    link.target = home.root() + "\\" + std::string(300, 'x');
    EXPECT_FALSE(files::saveShellLink(link, home.root() + "\\" + std::string(300, 'y') + ".lnk"))
        << "a path the link store cannot hold";
}

// Help from a folder outside the ANSI code page: the page in it, and a section of it through a
// file URL the browser takes ("Help" in the Network Settings).
TEST(SystemWin32, TheHelpPageIsFoundInTheInstalledFolderAndItsSectionsReached) {
    TemporaryHome home;
    InstallKey install;
    ASSERT_TRUE(install.writeString("directory", "C:\\Тест Quorvane"));
    EXPECT_EQ(settings::helpFilePath(), "C:\\Тест Quorvane\\quor31.html");
    std::vector<std::string> opened;
    files::setViewerForTesting([&opened](const std::string& what) {
        opened.push_back(what);
        return true;
    });
    EXPECT_TRUE(settings::openHelpPage(nullptr));
    EXPECT_TRUE(settings::openHelpPage(nullptr, "linking"));
    files::setViewerForTesting({});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "C:\\Тест Quorvane\\quor31.html");
    EXPECT_EQ(opened[1], "file:///C:/%D0%A2%D0%B5%D1%81%D1%82%20Quorvane/quor31.html#linking");
}

// Reads a big-endian 32-bit number.
uint32_t bigEndian(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

TEST(PngWriterStored, APictureHasItsSizeItsPixelsAndValidChunks) {
    TemporaryHome home;
    // Wide enough that the pixel rows need more than one stored block of 65535 bytes.
    platform::gdi::Framebuffer frame(200, 120);
    {
        std::lock_guard lock(frame.mutex());
        frame.pixels()[0] = 0x00FF8040;
    }
    const std::string file = home.root() + "\\picture.png";
    ASSERT_TRUE(platform::gdi::writePng(file, frame));
    const std::string png = readWholeFile(file);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian(png, 16), 200u);
    EXPECT_EQ(bigEndian(png, 20), 120u);
    // Every chunk is whole, and the image data holds each row led by its filter byte: the
    // first pixel comes right after the zlib header, the first block's header and that byte.
    size_t at = 8;
    std::string types;
    while (at + 12 <= png.size()) {
        const uint32_t length = bigEndian(png, at);
        types += png.substr(at + 4, 4) + " ";
        if (png.compare(at + 4, 4, "IDAT") == 0) {
            EXPECT_EQ(png.substr(at + 8 + 2 + 5, 4), std::string("\0\xFF\x80\x40", 4));
        }
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(types, "IHDR IDAT IEND ");
    EXPECT_FALSE(platform::gdi::writePng(home.root() + "\\no-folder\\x.png", frame));
}

} // namespace

} // namespace quorvane
