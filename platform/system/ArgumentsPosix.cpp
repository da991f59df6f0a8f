#include "platform/system/Arguments.h"

namespace quorvane {

namespace platform::system {

std::vector<std::string> programArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

} // namespace platform::system

} // namespace quorvane
