#pragma once
// Sharing one biot through a biot file (world/BiotFile.h): the files given at the start (the
// headless mode's and the watching window's --add-biot), the files dropped on the watching
// window, and the paused biot the watching window saves.
//
// The files given at the start are read and checked before the world starts; their biots are
// added once its first population has been made, before the first frame: all of them, or, when
// the world has too few free slots, none.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvane {

class World;
struct Point;

// A biot file that cannot be added, and why ("it is not a biot file ...", "the world is full ...").
struct RefusedBiotFile {
    std::string path;
    std::string reason;
    // "cannot add the biot in PATH: REASON", for a line on standard error.
    [[nodiscard]] std::string line() const;
    // "The biot in PATH cannot be added: REASON.", for a message box.
    [[nodiscard]] std::string sentence() const;
};

// Biot files read for adding: the records of those that can be added (534 bytes each), and
// those that cannot.
struct BiotsToAdd {
    std::vector<std::string> records;
    std::vector<RefusedBiotFile> refused;
};
[[nodiscard]] BiotsToAdd readBiotsToAdd(const std::vector<std::string>& paths);

// What adding them at the first population came to.
struct StartAddition {
    bool added = false;    // every one was added; otherwise none was
    int32_t wanted = 0;    // biots to add
    int32_t freeSlots = 0; // free slots when they were to be added
    // Why none was added, when not added: the world had too few free slots.
    [[nodiscard]] std::string problem() const;
    // "cannot add the biot of the biot file: PROBLEM", for a line on standard error.
    [[nodiscard]] std::string line() const;
    // "The biot of the biot file cannot be added: PROBLEM.", for a message box.
    [[nodiscard]] std::string sentence() const;
};

// Arranges for the records to be added to the world once its first population is made (before
// the thread starts). told, when given, hears how it went, on the simulation thread with the
// World's lock held.
void addAtFirstPopulation(World& world, std::vector<std::string> records,
                          std::function<void(World&, const StartAddition&)> told = {});

// Adds the biot of each file to the running world at the point, each moved inside as needed, and
// gives the files that were refused (a full world refuses the rest). The simulation stands still
// meanwhile.
[[nodiscard]] std::vector<RefusedBiotFile>
addDroppedBiots(World& world, const std::vector<std::string>& paths, const Point& at);

} // namespace quorvane
