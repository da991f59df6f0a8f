/*
 * Builds JSON text by appending to one string, with a stack of open objects and arrays that
 * decides the punctuation. Values and keys first pass through beforeItem, which writes the
 * separator the innermost level calls for and counts the item. A key sets a flag that makes the
 * next value skip this step. Begin and end calls must pair up, and inside an object a key must
 * precede each value; only asserts check this.
 */
#include "base/JsonWriter.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <system_error>

namespace quorvane {

namespace {

constexpr size_t indentStep = 2;
constexpr int realDigits = 9; // significant digits: a float reads back the same

} // namespace

void JsonWriter::beforeItem() {
    if (afterKey_) {
        afterKey_ = false; // a member's value follows its key on the same line
        return;
    }
    if (levels_.empty()) {
        return;
    }
    Level& level = levels_.back();
    if (level.items > 0) {
        out_ += ',';
    }
    if (level.layout == Layout::Lines) {
        out_ += '\n';
        // Every open level adds two spaces, one-line ones included: an item two levels deep gets
        // four.
        out_.append(levels_.size() * indentStep, ' ');
    } else if (level.items > 0) {
        out_ += ' ';
    }
    ++level.items;
}

void JsonWriter::begin(bool object, Layout layout, char bracket) {
    assert(!(!levels_.empty() && levels_.back().object && !afterKey_) && "a member needs a key");
    // Must run before the push, so that the new container is separated and counted as an item of
    // its parent.
    beforeItem();
    out_ += bracket;
    levels_.push_back({object, layout, 0});
}

void JsonWriter::end(bool object, char bracket) {
    assert(!levels_.empty() && levels_.back().object == object && !afterKey_);
    const Layout layout = levels_.back().layout;
    // Popped before indenting, so the closing bracket lines up with the line that opened it. An
    // empty Lines container still gets its line break.
    levels_.pop_back();
    if (layout == Layout::Lines) {
        out_ += '\n';
        out_.append(levels_.size() * indentStep, ' ');
    }
    out_ += bracket;
}

void JsonWriter::beginObject(Layout layout) {
    begin(true, layout, '{');
}

void JsonWriter::endObject() {
    end(true, '}');
}

void JsonWriter::beginArray(Layout layout) {
    begin(false, layout, '[');
}

void JsonWriter::endArray() {
    end(false, ']');
}

void JsonWriter::key(std::string_view name) {
    assert(!levels_.empty() && levels_.back().object && !afterKey_);
    beforeItem();
    quoted(name);
    out_ += ": ";
    // Set only after beforeItem, which would otherwise take the key for a value and drop the
    // comma.
    afterKey_ = true;
}

void JsonWriter::integer(int64_t value) {
    beforeItem();
    // The longest int64_t takes 20 characters, sign included.
    char text[24];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    out_.append(text, written.ptr);
}

void JsonWriter::real(float value) {
    if (!std::isfinite(value)) {
        // null calls beforeItem itself; calling it here too would write a second separator.
        null();
        return;
    }
    beforeItem();
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, double(value),
                                                       std::chars_format::general, realDigits);
    assert(written.ec == std::errc());
    out_.append(text, written.ptr);
}

void JsonWriter::boolean(bool value) {
    beforeItem();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    beforeItem();
    out_ += "null";
}

void JsonWriter::string(std::string_view value) {
    beforeItem();
    quoted(value);
}

void JsonWriter::quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    for (const char c : text) {
        // Unsigned, because where char is signed UTF-8 bytes are negative and would pass the
        // control character test.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out_ += "\\\"";
            break;
        case '\\':
            out_ += "\\\\";
            break;
        case '\n':
            out_ += "\\n";
            break;
        case '\r':
            out_ += "\\r";
            break;
        case '\t':
            out_ += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out_ += "\\u00";
                out_ += hex[byte >> 4];
                out_ += hex[byte & 0xF];
            } else {
                out_ += c;
            }
        }
    }
    out_ += '"';
}

} // namespace quorvane
