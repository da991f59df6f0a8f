#include "platform/registry/RegistryText.h"

#include "platform/resources/EqualNoCase.h"

#include <cstddef>
#include <optional>
#include <unordered_map>

namespace quorvane {

namespace platform::registry {

using resources::asciiLower;
using resources::equalNoCase;

namespace {

constexpr std::string_view signature = "REGEDIT4";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view dwordPrefix = "dword:";
constexpr size_t maxDwordDigits = 8;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = asciiLower(c);
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = asciiLower(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Length of the well-formed UTF-8 sequence starting at s[0] (no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0 when the bytes there are not one.
size_t utf8SequenceLength(std::string_view s) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    auto continuation = [&](size_t i, unsigned char low, unsigned char high) {
        return i < s.size() && byte(i) >= low && byte(i) <= high;
    };
    unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1, 0x80, 0xBF) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) &&
                       continuation(3, 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    return 0;
}

void appendQuoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x80 && !isControl(c)) {
            out += static_cast<char>(c);
        } else if (size_t length = c >= 0x80 ? utf8SequenceLength(text.substr(i)) : 0; length > 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
        ++i;
    }
    out += '"';
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote. A zero byte,
// written or escaped, has no place in a registry text: such a text is not understood.
std::optional<std::string> readQuoted(std::string_view s, size_t& pos) {
    if (pos >= s.size() || s[pos] != '"') {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (c == '\0') {
            return std::nullopt;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= s.size()) {
            return std::nullopt;
        }
        switch (s[i]) {
        case '\\':
        case '"':
            out += s[i];
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            if (i + 2 >= s.size()) {
                return std::nullopt;
            }
            int high = hexDigit(s[i + 1]);
            int low = hexDigit(s[i + 2]);
            if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

size_t skipBlanks(std::string_view s, size_t pos) {
    while (pos < s.size() && isBlank(s[pos])) {
        ++pos;
    }
    return pos;
}

std::optional<uint32_t> readDword(std::string_view digits) {
    if (digits.empty() || digits.size() > maxDwordDigits) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : digits) {
        int digit = hexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

// True when what follows a value or a header may stand there: nothing, or blanks and then a
// comment starting with ";".
bool isTrailingComment(std::string_view rest) {
    rest = trimLeft(rest);
    return rest.empty() || rest.front() == ';';
}

// line has its trailing blanks removed already.
ValueLine parseValueLine(std::string_view line) {
    ValueLine out;
    out.raw = std::string(line);
    std::string_view s = trimLeft(line);
    size_t pos = 0;
    std::optional<std::string> name = readQuoted(s, pos);
    if (!name) {
        return out;
    }
    pos = skipBlanks(s, pos);
    if (pos >= s.size() || s[pos] != '=') {
        return out;
    }
    out.named = true;
    out.name = std::move(*name);
    pos = skipBlanks(s, pos + 1);
    std::string_view rest = s.substr(pos);
    size_t end = 0; // where the value ends in rest
    if (!rest.empty() && rest.front() == '"') {
        std::optional<std::string> text = readQuoted(rest, end);
        if (text && isTrailingComment(rest.substr(end))) {
            out.understood = true;
            out.value = Value::ofText(*text);
        }
    } else if (rest.size() > dwordPrefix.size() &&
               equalNoCase(rest.substr(0, dwordPrefix.size()), dwordPrefix)) {
        end = rest.find_first_of(" \t\v\f;", dwordPrefix.size());
        end = end == std::string_view::npos ? rest.size() : end;
        std::optional<uint32_t> number =
            readDword(rest.substr(dwordPrefix.size(), end - dwordPrefix.size()));
        if (number && isTrailingComment(rest.substr(end))) {
            out.understood = true;
            out.value = Value::ofDword(*number);
        }
    }
    if (out.understood) {
        out.comment = std::string(rest.substr(end));
    }
    if (out.understood) {
        out.raw.clear();
    }
    return out;
}

void appendValueLine(std::string& out, const ValueLine& line) {
    if (!line.understood) {
        out += line.raw;
        out += '\n';
        return;
    }
    appendQuoted(out, line.name);
    out += '=';
    switch (line.value.type) {
    case ValueType::Dword: {
        static constexpr char hex[] = "0123456789abcdef";
        out += dwordPrefix;
        for (int shift = 28; shift >= 0; shift -= 4) {
            out += hex[(line.value.dword >> shift) & 0xf];
        }
        break;
    }
    case ValueType::Sz:
        appendQuoted(out, line.value.text);
        break;
    }
    out += line.comment;
    out += '\n';
}

KeyBlock* findKey(RegistryText& text, std::string_view keyName) {
    for (KeyBlock& key : text.keys) {
        if (!key.opaque && equalNoCase(key.name, keyName)) {
            return &key;
        }
    }
    return nullptr;
}

const KeyBlock* findKey(const RegistryText& text, std::string_view keyName) {
    return findKey(const_cast<RegistryText&>(text), keyName);
}

} // namespace

bool isValidKeyName(std::string_view keyName) {
    if (keyName.empty() || keyName.front() == '-' || keyName.front() == '\\' ||
        keyName.back() == '\\' || keyName.find("\\\\") != std::string_view::npos) {
        return false;
    }
    for (char c : keyName) {
        if (isControl(static_cast<unsigned char>(c)) || c == '[' || c == ']') {
            return false;
        }
    }
    return true;
}

RegistryText parseRegistryText(std::string_view input) {
    if (input.substr(0, byteOrderMark.size()) == byteOrderMark) {
        input.remove_prefix(byteOrderMark.size());
    }
    RegistryText out;
    // Lower-cased names to indices, so that a file of many keys or values stays linear.
    std::unordered_map<std::string, size_t> keyIndex;
    std::vector<std::unordered_map<std::string, size_t>> valueIndex; // one per block
    KeyBlock* current = nullptr;
    size_t currentIndex = 0;
    bool firstLine = true;

    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        std::string_view line = trimRight(input.substr(start, end - start));
        start = end + 1;
        std::string_view content = trimLeft(line);
        if (content.empty()) {
            continue;
        }
        if (firstLine) {
            firstLine = false;
            if (content == signature) {
                continue;
            }
        }
        const size_t close = content.front() == '[' ? content.find(']') : std::string_view::npos;
        if (close != std::string_view::npos && isTrailingComment(content.substr(close + 1))) {
            std::string_view inner = content.substr(1, close - 1);
            if (isValidKeyName(inner)) {
                auto [it, added] = keyIndex.try_emplace(lowerAscii(inner), out.keys.size());
                if (added) {
                    out.keys.push_back(KeyBlock{
                        std::string(inner), false, {}, std::string(content.substr(close + 1))});
                    valueIndex.emplace_back();
                }
                currentIndex = it->second;
            } else {
                out.keys.push_back(KeyBlock{std::string(line), true, {}, {}});
                valueIndex.emplace_back();
                currentIndex = out.keys.size() - 1;
            }
            current = &out.keys[currentIndex];
            continue;
        }
        if (current == nullptr) {
            out.preamble.emplace_back(line);
            continue;
        }
        if (current->opaque) {
            ValueLine kept;
            kept.raw = std::string(line);
            current->lines.push_back(std::move(kept));
            continue;
        }
        ValueLine parsed = parseValueLine(line);
        if (parsed.named) {
            auto [it, added] = valueIndex[currentIndex].try_emplace(lowerAscii(parsed.name),
                                                                    current->lines.size());
            if (!added) {
                // The later line wins, in the earlier one's place.
                current->lines[it->second] = std::move(parsed);
                continue;
            }
        }
        current->lines.push_back(std::move(parsed));
    }
    return out;
}

std::string formatRegistryText(const RegistryText& text) {
    std::string out;
    out += signature;
    out += "\n\n";
    for (const std::string& line : text.preamble) {
        out += line;
        out += '\n';
    }
    if (!text.preamble.empty()) {
        out += '\n';
    }
    for (const KeyBlock& key : text.keys) {
        if (key.opaque) {
            out += key.name;
        } else {
            out += '[';
            out += key.name;
            out += ']';
            out += key.comment;
        }
        out += '\n';
        for (const ValueLine& line : key.lines) {
            appendValueLine(out, line);
        }
        out += '\n';
    }
    return out;
}

bool hasKey(const RegistryText& text, std::string_view keyName) {
    return findKey(text, keyName) != nullptr;
}

const Value* findValue(const RegistryText& text, std::string_view keyName,
                       std::string_view valueName) {
    const KeyBlock* key = findKey(text, keyName);
    if (key == nullptr) {
        return nullptr;
    }
    for (const ValueLine& line : key->lines) {
        if (line.named && equalNoCase(line.name, valueName)) {
            return line.understood ? &line.value : nullptr;
        }
    }
    return nullptr;
}

bool addKey(RegistryText& text, std::string_view keyName) {
    if (findKey(text, keyName) != nullptr) {
        return false;
    }
    text.keys.push_back(KeyBlock{std::string(keyName), false, {}, {}});
    return true;
}

void setValue(RegistryText& text, std::string_view keyName, std::string_view valueName,
              const Value& value) {
    addKey(text, keyName);
    KeyBlock& key = *findKey(text, keyName);
    ValueLine* existing = nullptr;
    for (auto it = key.lines.begin(); it != key.lines.end();) {
        if (it->named && equalNoCase(it->name, valueName)) {
            if (existing == nullptr) {
                existing = &*it;
            } else {
                it = key.lines.erase(it);
                continue;
            }
        }
        ++it;
    }
    if (existing == nullptr) {
        key.lines.push_back(ValueLine{true, true, std::string(valueName), value, {}, {}});
        return;
    }
    // A value keeps the spelling of its name when it is overwritten.
    existing->understood = true;
    existing->value = value;
    existing->raw.clear();
}

} // namespace platform::registry

} // namespace quorvane
