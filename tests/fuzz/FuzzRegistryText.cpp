// The store's text reader on arbitrary bytes: it must not crash or hang, its canonical form must
// read back to itself, and every value it understood must survive being written and read again.
#include "platform/registry/RegistryText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quorvane::platform::registry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    RegistryText first = parseRegistryText(input);
    std::string written = formatRegistryText(first);
    RegistryText second = parseRegistryText(written);
    if (formatRegistryText(second) != written) {
        std::abort();
    }
    for (const KeyBlock& key : first.keys) {
        if (key.opaque) {
            continue;
        }
        for (const ValueLine& line : key.lines) {
            if (!line.understood) {
                continue;
            }
            const Value* again = findValue(second, key.name, line.name);
            if (again == nullptr || !(*again == line.value)) {
                std::abort();
            }
        }
    }
    // A write into whatever was there keeps the written value readable.
    setValue(first, "HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1", "chance",
             Value::ofDword(12));
    RegistryText rewritten = parseRegistryText(formatRegistryText(first));
    const Value* chance =
        findValue(rewritten, "HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1", "chance");
    if (chance == nullptr || !(*chance == Value::ofDword(12))) {
        std::abort();
    }
    return 0;
}
