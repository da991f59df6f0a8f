/*
 * Reduces argv[0] to its last path component and keeps it in one static string; set it before
 * pointers from programName are held.
 */
#include "platform/system/ProgramName.h"

#include <string>

namespace quorvane {

namespace platform::system {
namespace {

std::string& nameRunBy() {
    static std::string name = "Quor31";
    return name;
}

} // namespace

void setProgramName(std::string_view argv0) {
    const size_t slash = argv0.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
    // "/opt/" leaves nothing, so the earlier name stays.
    if (!base.empty()) {
        nameRunBy() = std::string(base);
    }
}

const char* programName() {
    return nameRunBy().c_str();
}

} // namespace platform::system

} // namespace quorvane
