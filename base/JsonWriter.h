#pragma once
// Writes JSON text. The writer puts the commas, the colons and the line breaks; its caller only
// says what comes next. An object or array is laid out on one line ({"a": 1, "b": [2, 3]}) or
// with one member on each line, indented by two spaces a level.
//
// Numbers come out the same in every locale and on every C library: integers in decimal, reals
// as printf's "%.9g" in the C locale would write them (enough digits for a float to read back
// the same). Strings are escaped as JSON needs: quotes, backslashes and control characters;
// other bytes (UTF-8) pass as they are.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class JsonWriter {
public:
    enum class Layout { OneLine, Lines };

    void beginObject(Layout layout = Layout::OneLine);
    void endObject();
    void beginArray(Layout layout = Layout::OneLine);
    void endArray();
    // The name of the object's next member; its value is what is written next.
    void key(std::string_view name);

    void integer(int64_t value);
    // A value that is not finite has no JSON number: it is written as null.
    void real(float value);
    void boolean(bool value);
    void null();
    void string(std::string_view value);
    // An array of integers on one line.
    template <typename T>
    void integers(const T* values, int32_t count) {
        beginArray();
        for (int32_t i = 0; i < count; ++i) {
            integer(static_cast<int64_t>(values[i]));
        }
        endArray();
    }

    [[nodiscard]] const std::string& text() const { return out_; }

private:
    struct Level {
        bool object = false;
        Layout layout = Layout::OneLine;
        int32_t items = 0;
    };
    // The separator and line break before a value (or a member's key).
    void beforeItem();
    void begin(bool object, Layout layout, char bracket);
    void end(bool object, char bracket);
    void quoted(std::string_view text);

    std::string out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

} // namespace quorvane
