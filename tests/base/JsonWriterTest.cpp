/*
 * Checks the text a JsonWriter builds up call by call: separators and line breaks, string escapes,
 * and numbers. Each test compares the whole text, so a stray comma or space fails too. The number
 * tests share one table of floats, written once in the starting locale and once under a locale
 * with a decimal comma. That locale belongs to the whole process, so it is put back before the
 * results are compared.
 */
#include "base/JsonWriter.h"

#include <array>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace quorvane {

namespace {

using Layout = JsonWriter::Layout;

TEST(JsonWriter, PutsTheSeparatorsAndTheLineBreaksOfEachLayout) {
    JsonWriter j;
    // Layout::Lines gives each entry its own line, two spaces deeper per open container, while the
    // default layout stays on one line. An empty Lines array still breaks before its closing
    // bracket; an empty default object is just {}.
    j.beginObject(Layout::Lines);
    j.key("count");
    j.integer(2);
    j.key("items");
    j.beginArray(Layout::Lines);
    j.beginObject();
    j.key("a");
    j.integers(std::array<int16_t, 3>{-1, 0, 1}.data(), 3);
    j.key("b");
    j.boolean(true);
    j.endObject();
    j.null();
    j.endArray();
    j.key("none");
    j.beginArray(Layout::Lines);
    j.endArray();
    j.key("empty");
    j.beginObject();
    j.endObject();
    j.key("list");
    // With a count of 0 the null pointer has nothing to be read from, and the result is [].
    j.integers(static_cast<const int32_t*>(nullptr), 0);
    j.endObject();
    EXPECT_EQ(j.text(), "{\n"
                        "  \"count\": 2,\n"
                        "  \"items\": [\n"
                        "    {\"a\": [-1, 0, 1], \"b\": true},\n"
                        "    null\n"
                        "  ],\n"
                        "  \"none\": [\n"
                        "  ],\n"
                        "  \"empty\": {},\n"
                        "  \"list\": []\n"
                        "}");
}

TEST(JsonWriter, EscapesWhatJsonNeedsAndPassesTheRest) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"two\nlines\r\tend", "\"two\\nlines\\r\\tend\""},
        {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
        {"\x7f", "\"\x7f\""},                                         // DEL needs no escape
        {"gr\xC3\xBCn \xE2\x86\x92", "\"gr\xC3\xBCn \xE2\x86\x92\""}, // UTF-8 as it is
    };
    for (const Case& c : cases) {
        JsonWriter j;
        j.beginObject();
        // The same text goes in as key and as value, so both must be escaped alike.
        j.key(c.in);
        j.string(c.in);
        j.endObject();
        EXPECT_EQ(j.text(), "{" + c.out + ": " + c.out + "}");
    }
}

std::string realText(float v) {
    JsonWriter j;
    j.real(v);
    return j.text();
}

const float reals[] = {0.0f,    -0.0f,   1.5f,   0.1f,         -2.5e-5f,    1e-10f,    1e9f,
                       FLT_MAX, FLT_MIN, 1e-45f, 123456789.0f, 719.881287f, -3.984375f};

TEST(JsonWriter, RealsAsPrintfWritesThemInTheCLocaleAndIntegersInFull) {
    for (const float v : reals) {
        char expected[32];
        // Nine significant digits are enough to read back the exact float. The cast only spells
        // out the promotion that a variadic call makes anyway.
        std::snprintf(expected, sizeof expected, "%.9g", double(v));
        EXPECT_EQ(realText(v), expected);
    }
    EXPECT_EQ(realText(1e9f), "1e+09");
    EXPECT_EQ(realText(-0.0f), "-0");
    EXPECT_EQ(realText(std::nanf("")), "null");
    EXPECT_EQ(realText(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(realText(-std::numeric_limits<float>::infinity()), "null");
    JsonWriter j;
    j.beginArray();
    j.integer(INT64_MIN);
    j.integer(INT64_MAX);
    j.integer(0);
    j.endArray();
    EXPECT_EQ(j.text(), "[-9223372036854775808, 9223372036854775807, 0]");
}

TEST(JsonWriter, ALocaleWithADecimalCommaChangesNoNumber) {
    std::vector<std::string> inC;
    for (const float v : reals) {
        inC.push_back(realText(v));
    }
    // Kept as a copy, because a later setlocale call may overwrite the string it returned.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    // Locale names differ between systems. Once one is accepted, the null check stops further
    // calls, so that locale stays set.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "German"}) {
        if (found == nullptr && std::setlocale(LC_ALL, name) != nullptr) {
            found = name;
        }
    }
    if (found == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    }
    // Shows that the locale really changed how printf writes numbers; without that, equal results
    // would prove nothing.
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    const std::string comma = printed;
    std::vector<std::string> inLocale;
    for (const float v : reals) {
        inLocale.push_back(realText(v));
    }
    // Restored before the checks, so that neither they nor later tests run under the other locale.
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(comma, "1,5") << found << " writes a decimal comma";
    EXPECT_EQ(inLocale, inC);
}

} // namespace

} // namespace quorvane
