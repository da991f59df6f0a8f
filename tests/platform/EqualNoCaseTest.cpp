#include "platform/resources/EqualNoCase.h"

#include <gtest/gtest.h>
#include <string_view>

namespace quorvane {

namespace {

using namespace std::string_view_literals;
using platform::resources::equalNoCase;

TEST(EqualNoCase, OnlyTheAsciiLettersFold) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"wsock32.DLL", "WSOCK32.dll", true},
        {"", "", true},
        {"localhost", "LOCALHOST", true},
        {"wsock32", "wsock32.dll", false}, // a prefix is not the name
        {"wsock32.dll", "wsock32", false},
        {"", "a", false},
        // The neighbours of the letters do not fold onto them: '@' '[' before and after 'A'-'Z',
        // '`' '{' around 'a'-'z'.
        {"@", "`", false},
        {"[", "{", false},
        {"Z", "z", true},
        {"A", "a", true},
        // Bytes of longer characters stay as they are, whatever the locale would say
        // (Latin-1 and UTF-8 upper and lower A with diaeresis).
        {"\xC4", "\xE4", false},
        {"\xC3\x84", "\xC3\xA4", false},
        {"a\0b"sv, "A\0B"sv, true},
        {"a\0b"sv, "a\0c"sv, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equalNoCase(c.a, c.b), c.equal) << '"' << c.a << "\" and \"" << c.b << '"';
    }
}

} // namespace

} // namespace quorvane
