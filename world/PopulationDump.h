#pragma once
// Prints a population file as JSON, one object per biot with its record's fields and genomes,
// so that a user can look at a creature. The file is read with the same checks as loading it:
// the values shown are the ones a load keeps, and the records a load would drop are listed.

#include <string>

namespace quorvane {

class World;

struct PopulationDump {
    bool ok = false;
    std::string json;  // when ok
    std::string error; // when not
};

// Each biot also gets the lines of its description (world/BiotDescription.h), as a biot decoded
// from the record into parameters (a World with the user's settings) would show them; null
// describes it in a World with the built-in settings.
[[nodiscard]] PopulationDump dumpPopulationFile(const std::string& path,
                                                World* parameters = nullptr);

} // namespace quorvane
