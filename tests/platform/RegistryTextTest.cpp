#include "platform/registry/RegistryText.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace quorvane {

using namespace platform::registry;
using namespace std::string_literals;

namespace {

constexpr const char* saver = "HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1";

std::optional<Value> lookup(const RegistryText& text, std::string_view key, std::string_view name) {
    const Value* value = findValue(text, key, name);
    return value ? std::optional<Value>(*value) : std::nullopt;
}

std::string withSaverKey(const std::string& body) {
    return std::string("REGEDIT4\n\n[") + saver + "]\n" + body;
}

} // namespace

TEST(RegistryText, ReadsAndWritesTheCanonicalForm) {
    const std::string canonical = std::string("REGEDIT4\n\n[") + saver +
                                  "]\n"
                                  "\"chance\"=dword:0000000c\n"
                                  "\"LeftHost\"=\"example.org\"\n"
                                  "\"friction\"=dword:fffffffb\n"
                                  "\n"
                                  "[HKEY_CURRENT_USER\\Software\\Quorvane\\Window\\3.1]\n"
                                  "\"name\"=\"Alpha\"\n"
                                  "\n";
    RegistryText text = parseRegistryText(canonical);
    EXPECT_EQ(lookup(text, saver, "chance"), Value::ofDword(12));
    EXPECT_EQ(lookup(text, saver, "LeftHost"), Value::ofText("example.org"));
    EXPECT_EQ(lookup(text, saver, "friction"), Value::ofDword(0xfffffffbu));
    EXPECT_EQ(lookup(text, "HKEY_CURRENT_USER\\Software\\Quorvane\\Window\\3.1", "name"),
              Value::ofText("Alpha"));
    EXPECT_EQ(formatRegistryText(text), canonical);

    // Key and value names compare as the registry's do, without regard to case.
    EXPECT_EQ(lookup(text, "hkey_current_user\\SOFTWARE\\quorvane\\saver\\3.1", "CHANCE"),
              Value::ofDword(12));
    EXPECT_FALSE(lookup(text, saver, "missing"));
    EXPECT_FALSE(lookup(text, "HKEY_CURRENT_USER\\Software", "chance"));
}

TEST(RegistryText, DamagedLinesCountAsMissingAndTheRestIsRead) {
    struct Case {
        const char* what;
        std::string body; // lines after the saver key's header
        std::optional<Value> chance;
    };
    const Case cases[] = {
        {"a good value", "\"chance\"=dword:0000000c\n", Value::ofDword(12)},
        {"short hex and blanks", "  \"chance\" = DWORD:C  \r\n", Value::ofDword(12)},
        {"bad hex", "\"chance\"=dword:0000x00c\n", std::nullopt},
        {"too many digits", "\"chance\"=dword:1000000000\n", std::nullopt},
        {"no digits", "\"chance\"=dword:\n", std::nullopt},
        {"truncated type", "\"chance\"=dwo\n", std::nullopt},
        {"truncated text", "\"chance\"=\"twelve\n", std::nullopt},
        {"truncated name", "\"chan\n", std::nullopt},
        {"text instead of a number", "\"chance\"=\"12\"\n", Value::ofText("12")},
        {"a type we do not use", "\"chance\"=hex:0c,00,00,00\n", std::nullopt},
        {"unknown escape", "\"chance\"=\"a\\qb\"\n", std::nullopt},
        {"escaped zero", "\"chance\"=\"a\\x00b\"\n", std::nullopt},
        {"binary bytes", "\x01\xff\0garbage\"=\n\"chance\"=dword:00000003\n"s, Value::ofDword(3)},
        {"a later duplicate wins", "\"chance\"=dword:1\n\"CHANCE\"=dword:2\n", Value::ofDword(2)},
        {"a later damaged duplicate hides it", "\"chance\"=dword:1\n\"chance\"=hex:02\n",
         std::nullopt},
        {"a huge garbage line", std::string(200000, 'x') + "\n\"chance\"=dword:7\n",
         Value::ofDword(7)},
        {"a huge text", "\"chance\"=\"" + std::string(200000, 'y') + "\"\n",
         Value::ofText(std::string(200000, 'y'))},
    };
    for (const Case& c : cases) {
        RegistryText text = parseRegistryText(withSaverKey(c.body));
        EXPECT_EQ(lookup(text, saver, "chance"), c.chance) << c.what;
    }
}

TEST(RegistryText, DamagedStructureReadsWhatItCan) {
    const std::string input = "\xEF\xBB\xBF"
                              "\"orphan\"=dword:00000001\n"
                              "[HKEY_CURRENT_USER\\Software\\Broken\n"
                              "\"inBroken\"=dword:00000002\n"
                              "[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n"
                              "\"a\"=dword:00000003\n"
                              "[]\n"
                              "\"inEmpty\"=dword:00000004\n"
                              "[hkey_current_user\\software\\quorvane\\saver\\3.1]\n"
                              "\"b\"=dword:00000005\n"
                              "[HKEY_CURRENT_USER\\Software\\Broken]";
    RegistryText text = parseRegistryText(input);
    EXPECT_EQ(lookup(text, saver, "a"), Value::ofDword(3));
    EXPECT_EQ(lookup(text, saver, "b"), Value::ofDword(5)) << "a repeated key is merged";
    EXPECT_FALSE(lookup(text, saver, "orphan"));
    EXPECT_FALSE(lookup(text, saver, "inEmpty"));
    EXPECT_FALSE(lookup(text, "HKEY_CURRENT_USER\\Software\\Broken", "inBroken"));
    EXPECT_TRUE(hasKey(text, "HKEY_CURRENT_USER\\Software\\Broken")) << "the last header is whole";

    // Written back, every line that was not understood is still there, once.
    std::string written = formatRegistryText(text);
    for (const char* kept :
         {"\"orphan\"=dword:00000001\n", "[HKEY_CURRENT_USER\\Software\\Broken\n",
          "\"inBroken\"=dword:00000002\n", "[]\n", "\"inEmpty\"=dword:00000004\n"}) {
        EXPECT_NE(written.find(kept), std::string::npos) << kept;
    }
    EXPECT_EQ(written.find("[hkey_current_user"), std::string::npos);
    EXPECT_EQ(formatRegistryText(parseRegistryText(written)), written);
}

TEST(RegistryText, SettingAValueKeepsEverythingElse) {
    RegistryText text = parseRegistryText(withSaverKey("; a comment\n"
                                                       "\"Blob\"=hex:01,02\n"
                                                       "\"Chance\"=hex:0c\n"
                                                       "\"sound\"=dword:00000001\n"
                                                       "@=\"default\"\n"));
    setValue(text, saver, "chance", Value::ofDword(24));
    setValue(text, saver, "LeftHost", Value::ofText("peer"));
    setValue(text, "HKEY_CURRENT_USER\\Software\\Quorvane\\Window\\3.1", "name",
             Value::ofText("Beta"));
    std::string written = formatRegistryText(text);
    EXPECT_EQ(written, std::string("REGEDIT4\n\n[") + saver +
                           "]\n"
                           "; a comment\n"
                           "\"Blob\"=hex:01,02\n"
                           "\"Chance\"=dword:00000018\n" // replaced in place, spelling kept
                           "\"sound\"=dword:00000001\n"
                           "@=\"default\"\n"
                           "\"LeftHost\"=\"peer\"\n"
                           "\n"
                           "[HKEY_CURRENT_USER\\Software\\Quorvane\\Window\\3.1]\n"
                           "\"name\"=\"Beta\"\n"
                           "\n");
    EXPECT_FALSE(addKey(text, "hkey_current_user\\software\\quorvane\\saver\\3.1"));
}

TEST(RegistryText, TextsStayOnOnePrintableLine) {
    const std::string texts[] = {
        "plain",
        "quote \" and backslash \\ and \\\"",
        "line\nbreak\rand\ttab",
        "control \x01\x1f\x7f bytes",
        "UTF-8 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\x9F",
        "not UTF-8 \xC3 \xE2\x82 \xED\xA0\x80 \xF4\x90\x80\x80 \xC0\xAF \xFF",
        "",
    };
    for (const std::string& value : texts) {
        RegistryText text;
        setValue(text, saver, "n\"a\\me\n", Value::ofText(value));
        std::string written = formatRegistryText(text);
        std::string line = written.substr(written.find(']') + 2);
        line.pop_back(); // the blank line after the key
        ASSERT_EQ(line.back(), '\n');
        line.pop_back();
        for (char c : line) {
            auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << value;
        }
        EXPECT_EQ(lookup(parseRegistryText(written), saver, "n\"a\\me\n"), Value::ofText(value))
            << value;
    }
}

TEST(RegistryText, KeyNames) {
    for (const char* good :
         {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER\\Software\\Quorvane\\3.1", "A b\\c.d"}) {
        EXPECT_TRUE(isValidKeyName(good)) << good;
    }
    for (const char* bad : {"", "\\Software", "Software\\", "Soft\\\\ware", "a]b", "a[b",
                            "-HKEY_CURRENT_USER", "a\nb", "a\tb"}) {
        EXPECT_FALSE(isValidKeyName(bad)) << bad;
    }
}

TEST(RegistryText, TrailingCommentsAreReadAndSurviveAWrite) {
    const std::string input = std::string("REGEDIT4\n\n[") + saver +
                              "] ; the saver\n"
                              "\"ListenPort\"=dword:00000265 ; 613\n"
                              "\"LeftHost\"=\"a;b\"\t; the left neighbour\n"
                              "\"chance\"=dword:0000000c;\n"
                              "\"sound\"=dword:00000001 garbage\n"
                              "\"name\"=\"x\" \"y\"\n";
    RegistryText text = parseRegistryText(input);
    EXPECT_EQ(lookup(text, saver, "ListenPort"), Value::ofDword(613));
    EXPECT_EQ(lookup(text, saver, "LeftHost"), Value::ofText("a;b"));
    EXPECT_EQ(lookup(text, saver, "chance"), Value::ofDword(12));
    EXPECT_FALSE(lookup(text, saver, "sound")) << "what follows a value is a comment or damage";
    EXPECT_FALSE(lookup(text, saver, "name"));

    setValue(text, saver, "ListenPort", Value::ofDword(614));
    const std::string written = formatRegistryText(text);
    for (const char* kept :
         {"] ; the saver\n", "\"ListenPort\"=dword:00000266 ; 613\n",
          "\"LeftHost\"=\"a;b\"\t; the left neighbour\n", "\"chance\"=dword:0000000c;\n",
          "\"sound\"=dword:00000001 garbage\n"}) {
        EXPECT_NE(written.find(kept), std::string::npos) << kept;
    }
    EXPECT_EQ(formatRegistryText(parseRegistryText(written)), written);
}

TEST(RegistryText, ADamagedBracketLineIsADamagedLineOfItsKey) {
    for (const char* damaged : {"[HKEY_CURRENT_USER\\Software\\Cut", "[", "[x] y"}) {
        RegistryText text = parseRegistryText(withSaverKey(
            "\"a\"=dword:00000001\n" + std::string(damaged) + "\n\"b\"=dword:00000002\n"));
        EXPECT_EQ(lookup(text, saver, "a"), Value::ofDword(1)) << damaged;
        EXPECT_EQ(lookup(text, saver, "b"), Value::ofDword(2)) << damaged;
        setValue(text, saver, "b", Value::ofDword(3));
        EXPECT_NE(formatRegistryText(text).find(std::string("\n") + damaged + "\n"),
                  std::string::npos)
            << damaged;
    }
    // A whole header of a name that is no key still opens a block of its own.
    RegistryText text = parseRegistryText(withSaverKey("[-HKEY_CURRENT_USER\\Gone]\n"
                                                       "\"a\"=dword:00000001\n"));
    EXPECT_FALSE(lookup(text, saver, "a"));
}

} // namespace quorvane
