#pragma once
// Prints a population file as JSON, one object per biot with its record's fields and genomes,
// so that a user can look at a creature. The file is read with the same checks as loading it:
// the values shown are the ones a load keeps, and the records a load would drop are listed.

#include <string>

struct PopulationDump {
    bool ok = false;
    std::string json;  // when ok
    std::string error; // when not
};

[[nodiscard]] PopulationDump dumpPopulationFile(const std::string& path);
