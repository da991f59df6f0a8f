// The registry keys on the real registry: where the values land, with which types, and how
// values of the wrong type or size read.
#include "registry/RegistryKey.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace quorvane {

namespace {

struct Stored {
    DWORD type = REG_NONE;
    std::string bytes;
};

// The value as the registry holds it; type REG_NONE when there is none.
Stored storedValue(HKEY root, const char* path, const char* name) {
    Stored stored;
    char data[256];
    DWORD size = sizeof data;
    if (RegGetValueA(root, path, name, RRF_RT_ANY | RRF_NOEXPAND, &stored.type, data, &size) ==
        ERROR_SUCCESS) {
        stored.bytes.assign(data, size);
    }
    return stored;
}

void storeRaw(HKEY root, const char* path, const char* name, DWORD type, const void* data,
              DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(RegistryWin32, KeysAreCreatedAtTheirPlacesAndValuesKeepTheirTypes) {
    TemporaryHome home;
    SaverKey saver;
    ASSERT_TRUE(
        saver.open("Software\\Quorvane\\Saver\\3.1", platform::registry::Root::CurrentUser));
    EXPECT_TRUE(saver.open("Software\\Quorvane\\Saver\\3.1", platform::registry::Root::CurrentUser))
        << "opening an open key again is no failure";
    EXPECT_TRUE(saver.writeInt("chance", -7));
    EXPECT_TRUE(saver.writeString("host", "alpha"));
    InstallKey install;
    EXPECT_TRUE(install.writeString("directory", "C:\\Quorvane"));

    const Stored chance =
        storedValue(HKEY_CURRENT_USER, "Software\\Quorvane\\Saver\\3.1", "chance");
    EXPECT_EQ(chance.type, DWORD(REG_DWORD));
    EXPECT_EQ(chance.bytes, std::string("\xF9\xFF\xFF\xFF", 4));
    const Stored host = storedValue(HKEY_CURRENT_USER, "Software\\Quorvane\\Saver\\3.1", "host");
    EXPECT_EQ(host.type, DWORD(REG_SZ));
    EXPECT_EQ(host.bytes, std::string("alpha\0", 6)) << "stored with its terminating zero";
    const Stored directory =
        storedValue(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\3.1", "directory");
    EXPECT_EQ(directory.type, DWORD(REG_SZ));
    EXPECT_EQ(directory.bytes, std::string("C:\\Quorvane\0", 12));
    EXPECT_EQ(saver.readInt("chance", 0), -7);
}

// The installation folder outside the ANSI code page is stored as the registry's own UTF-16,
// and read back as it was written.
TEST(RegistryWin32, TextsAreStoredInTheRegistrysOwnCharacters) {
    TemporaryHome home;
    InstallKey install;
    const std::string folder = "C:\\Тест Quorvane";
    ASSERT_TRUE(install.writeString("directory", folder));
    wchar_t data[64] = {};
    DWORD size = sizeof data;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Quorvane\\3.1", L"directory",
                           RRF_RT_REG_SZ, nullptr, data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(data), L"C:\\\u0422\u0435\u0441\u0442 Quorvane");
    char back[64] = {};
    ASSERT_TRUE(install.readString("directory", back, sizeof back));
    EXPECT_EQ(std::string(back), folder);
}

TEST(RegistryWin32, WrongTypesAndSizesCountAsMissing) {
    TemporaryHome home;
    const char* path = "Software\\Quorvane\\Saver\\3.1";
    storeRaw(HKEY_CURRENT_USER, path, "chance", REG_SZ, "12", 3);
    const uint64_t wide = 5;
    storeRaw(HKEY_CURRENT_USER, path, "population", REG_QWORD, &wide, sizeof wide);
    storeRaw(HKEY_CURRENT_USER, path, "binary", REG_BINARY, "\1\2\3\4", 4);
    storeRaw(HKEY_CURRENT_USER, path, "number", REG_DWORD, "\1\0\0\0", 4);
    storeRaw(HKEY_CURRENT_USER, "Software\\Quorvane\\Window\\3.1", "name", REG_SZ,
             "a name of thirty characters...", 31);

    SaverKey saver;
    EXPECT_EQ(saver.readInt("chance", 99), 99);
    EXPECT_EQ(saver.readInt("population", 99), 99);
    EXPECT_EQ(saver.readInt("binary", 99), 99);
    char text[16] = "";
    EXPECT_FALSE(saver.readString("number", text, sizeof text));
    saver.readString("binary", text, sizeof text, "fallback");
    EXPECT_STREQ(text, "fallback");
    WindowKey window;
    EXPECT_STREQ(window.readName(), "") << "30 characters do not fit 24 bytes";
}

TEST(RegistryWin32, AnUnopenedKeyWritesNothing) {
    TemporaryHome home;
    RegistryKey key;
    EXPECT_FALSE(key.writeInt("chance", 1));
    EXPECT_FALSE(key.writeString("host", "x"));
    EXPECT_EQ(key.readInt("chance", 3), 3);
    EXPECT_FALSE(key.open("bad\\\\path", platform::registry::Root::CurrentUser));
    EXPECT_FALSE(key.writeInt("chance", 1));
}

} // namespace

} // namespace quorvane
