#pragma once
// The installation values the saver reads from the InstallKey: "dialup", which keeps the network
// settings out of reach on a computer that dials up, and "directory", where the help page is.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

namespace settings {

// "dialup" read as a text of at most 9 characters and converted as a plain decimal (leading
// blanks, an optional sign, then digits up to the first other character): true when the number
// is not 0. A missing, unreadable or longer value counts as 0.
[[nodiscard]] bool dialUpFlagSet();

// The conversion itself: 0 when the text holds no number.
[[nodiscard]] int32_t plainDecimal(std::string_view text);

// The help page: the "directory" value followed by "/quor31.html"; without a "directory" (or
// with an empty one) the page beside the running program, or where that is missing and the
// program is installed, the page in the installed data folder.
[[nodiscard]] std::string helpFilePath();

} // namespace settings

} // namespace quorvane
