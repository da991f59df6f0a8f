#pragma once
// The text form of one registry root, REGEDIT4 style:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Quorvane\Saver\3.1]
//   "chance"=dword:0000000c
//   "LeftHost"="example.org"
//
// Texts escape \" \\ \n \r \t and, for control bytes and bytes that are not UTF-8, \xHH, so a
// value always stays on one printable line. The file may have been edited by hand or damaged:
// parsing never fails. Whatever it does not understand - a broken key header, a value of a type
// we do not use, a line of garbage - it keeps verbatim, in its place, so writing the text back
// loses nothing; only what it understands can be looked up. Key and value names compare without
// regard to ASCII case, as the registry's do. A key that appears twice is merged into the first,
// and a value that appears twice takes the later line's value, as an import would.
//
// A value line or key header may end in a comment: blanks, ";" and any text
// ("ListenPort"=dword:00000265 ; 613). The comment is kept with its line and written back, also
// when the value changes. A line that starts with "[" but is no header (no closing "]", or
// something other than a comment after it) is a damaged line of the key it stands in, kept as it
// is; it does not end that key. A header whose name is not a key name ("[]", "[-HKEY_...]")
// opens an opaque block as before, so its lines are never taken for another key's.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

namespace platform::registry {

enum class ValueType { Sz, Dword };

struct Value {
    ValueType type = ValueType::Sz;
    uint32_t dword = 0;
    std::string text; // without the terminating zero

    static Value ofDword(uint32_t value) { return {ValueType::Dword, value, {}}; }
    static Value ofText(std::string_view value) { return {ValueType::Sz, 0, std::string(value)}; }
    bool operator==(const Value&) const = default;
};

// One line inside a key: a value we understand, or a line kept as it was. A kept line may
// still have a name we could read ("x"=hex:01): it then hides an earlier value of that name and
// is replaced when that name is written.
struct ValueLine {
    bool understood = false;
    bool named = false; // always true when understood
    std::string name;
    Value value;
    std::string raw;     // the line as read (trailing blanks removed) when not understood
    std::string comment; // when understood: what followed the value (" ; 613"), kept as it was
};

// One "[...]" block. A header that is not a well-formed key name makes an opaque block: its
// lines are kept but none of them can be looked up.
struct KeyBlock {
    std::string name; // the full key name, root first; for an opaque block the header line
    bool opaque = false;
    std::vector<ValueLine> lines;
    std::string comment; // what followed the header's "]" (" ; the saver"), kept as it was
};

struct RegistryText {
    std::vector<std::string> preamble; // lines before the first key, kept verbatim
    std::vector<KeyBlock> keys;
};

// Reads any bytes; time and memory are linear in the input's size.
[[nodiscard]] RegistryText parseRegistryText(std::string_view text);
// The canonical text: what parseRegistryText reads back to the same content.
[[nodiscard]] std::string formatRegistryText(const RegistryText& text);

// True when keyName can be written as a key header that reads back as the same key.
[[nodiscard]] bool isValidKeyName(std::string_view keyName);

// Lookups by full key name ("HKEY_CURRENT_USER\Software\...") and value name.
[[nodiscard]] bool hasKey(const RegistryText& text, std::string_view keyName);
[[nodiscard]] const Value* findValue(const RegistryText& text, std::string_view keyName,
                                     std::string_view valueName);

// Adds the key when missing; true when the text changed. keyName must be valid.
bool addKey(RegistryText& text, std::string_view keyName);
// Sets the value, adding the key when missing. A line of that name that the text does not
// understand (a type we do not use, a damaged value) is replaced. keyName must be valid.
void setValue(RegistryText& text, std::string_view keyName, std::string_view valueName,
              const Value& value);

} // namespace platform::registry

} // namespace quorvane
