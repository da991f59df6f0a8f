// The installer's side of the system on Windows: the system directory, the platform's family,
// file copies that replace, and Start-Menu links that the shell reads back.
#include "platform/win32/SystemWin32.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PngWriter.h"
#include "platform/system/FileOperations.h"
#include "platform/system/ShellLink.h"
#include "platform/system/System.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <windows.h>
// The other Windows headers build on the types of windows.h.
#include <objbase.h>
#include <shlobj.h>

namespace {

namespace files = platform::system;

TEST(SystemWin32, TheSystemDirectoryAndThePlatformAreTheRealOnes) {
    char expected[MAX_PATH] = {};
    GetSystemDirectoryA(expected, MAX_PATH);
    EXPECT_EQ(files::systemDirectory(), expected);
    EXPECT_EQ(files::populationFilePath(), std::string(expected) + "\\quor31.dat");
    EXPECT_EQ(files::platformFileName("\\Quorvane 3,1.scr"), "\\Quorvane 3,1.scr");
    EXPECT_TRUE(files::isWindowsNT()) << "Wine reports the NT family";
    EXPECT_TRUE(files::isLongNamePlatform());
    EXPECT_FALSE(files::programsFolder().empty());
    EXPECT_FALSE(files::currentDirectory().empty());
}

// A user who may not write in the system directory keeps the population in a folder of the
// user's own, which takes the system directory's file once and is never overwritten by it.
TEST(SystemWin32, APopulationTheUserMayNotWriteBesideTheSystemGoesToTheUsersOwnFolder) {
    TemporaryHome home;
    const std::string system = home.root() + "\\system";
    const std::string user = home.root() + "\\user";
    CreateDirectoryA(system.c_str(), nullptr);
    CreateDirectoryA(user.c_str(), nullptr);
    const std::string own = user + "\\Quorvane\\quor31.dat";

    EXPECT_EQ(files::populationFileIn(system, user, true), system + "\\quor31.dat");
    EXPECT_EQ(files::populationFileIn("", user, false), "");
    EXPECT_EQ(files::populationFileIn(system, "", false), system + "\\quor31.dat");

    EXPECT_EQ(files::populationFileIn(system, user, false), own); // nothing to carry over yet
    EXPECT_EQ(GetFileAttributesA(own.c_str()), INVALID_FILE_ATTRIBUTES);

    writeWholeFile(system + "\\quor31.dat", "the shared world");
    EXPECT_EQ(files::populationFileIn(system, user, false), own);
    EXPECT_EQ(readWholeFile(own), "the shared world");

    writeWholeFile(own, "the user's own world");
    EXPECT_EQ(files::populationFileIn(system, user, false), own);
    EXPECT_EQ(readWholeFile(own), "the user's own world");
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

TEST(SystemWin32, AStartMenuLinkIsAShellLinkWithItsTargetAndFolder) {
    TemporaryHome home;
    files::ShellLink link;
    link.name = "Quorvane";
    link.target = home.root() + "\\Quor31.exe";
    link.workingDirectory = home.root();
    const std::string file = home.root() + "\\Quorvane.lnk";
    ASSERT_TRUE(files::saveShellLink(link, file));

    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    IShellLinkA* shellLink = nullptr;
    IPersistFile* store = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkA, reinterpret_cast<void**>(&shellLink))));
    ASSERT_TRUE(
        SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&store))));
    std::wstring wide(file.begin(), file.end());
    ASSERT_TRUE(SUCCEEDED(store->Load(wide.c_str(), STGM_READ)));
    char path[MAX_PATH] = {};
    char folder[MAX_PATH] = {};
    EXPECT_TRUE(SUCCEEDED(shellLink->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)));
    EXPECT_TRUE(SUCCEEDED(shellLink->GetWorkingDirectory(folder, MAX_PATH)));
    store->Release();
    shellLink->Release();
    CoUninitialize();
    EXPECT_STRCASEEQ(path, link.target.c_str());
    EXPECT_STRCASEEQ(folder, link.workingDirectory.c_str());

    link.target = home.root() + "\\" + std::string(300, 'x');
    EXPECT_FALSE(files::saveShellLink(link, home.root() + "\\" + std::string(300, 'y') + ".lnk"))
        << "a path the link store cannot hold";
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
