#pragma once
// The world's history, one row per period of 512 frames (the periods the status counters roll
// over): how many biots lived, were born and died, how many species and what sizes there
// were, how many segments of each colour the living bodies showed, how much energy they held,
// how many biots came in and left through each side and how many were on their way. The
// simulation thread records a row at each roll; a fixed ring keeps the last rows for the status
// dialog's chart, and a sink, when set, gets every row as it is made (the CSV file of
// `--stats`). Reading the slots, queues and counters is all it does: recording never touches a
// biot or the generator, so a world with a series develops exactly as one without.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace quorvane {

class World;

struct PeriodRow {
    int32_t frame = 0;      // the world's frame count when the period ended
    int32_t population = 0; // living biots in the slots
    int32_t births = 0;     // in the period
    int32_t deaths = 0;
    int32_t species = 0;      // distinct low four bits of the living biots' species
    float meanSizeClass = 0;  // of the living biots' own genomes; 0 when none lives
    int32_t segments[5] = {}; // segments shown, by colour number 0 green .. 4 white
    int64_t energy = 0;       // the living biots' energy together
    // Biots that came in through each side in the period, and that left through it (accepted
    // by the linked world), in side-index order 0 left .. 3 bottom.
    int32_t entered[4] = {};
    int32_t exited[4] = {};
    // When the row was made, the biots of this world outside its slots: waiting at the sides to
    // leave, on their way to a linked world and not yet answered for, refused and coming back,
    // or arrived and not yet placed. population + inPassage changes only by births, deaths and
    // crossings.
    int32_t inPassage = 0;

    // Through all four sides together.
    [[nodiscard]] int32_t enteredAll() const {
        return entered[0] + entered[1] + entered[2] + entered[3];
    }
    [[nodiscard]] int32_t exitedAll() const {
        return exited[0] + exited[1] + exited[2] + exited[3];
    }
};

// One row of the living biots in world's slots, with the period's births and deaths.
[[nodiscard]] PeriodRow measurePeriod(const World& world, int32_t frame, int32_t births,
                                      int32_t deaths);

class PeriodSeries {
public:
    static constexpr int32_t ringSize = 480;
    using Sink = void (*)(void* context, const PeriodRow& row);

    // Simulation thread, at the period's roll.
    void record(const PeriodRow& row);
    // Copies the newest rows, oldest first, at most max of them; returns how many. Any thread.
    int32_t copyRecent(PeriodRow* rows, int32_t max) const;
    // The newest row, or false when none has been recorded yet.
    bool latest(PeriodRow& row) const;
    // Every row recorded from now on also goes to sink (null: none). Set it before the world's
    // thread starts or while the world is paused.
    void setSink(Sink sink, void* context);

private:
    mutable std::mutex mutex_;
    PeriodRow ring_[ringSize];
    int32_t next_ = 0;
    int32_t count_ = 0;
    Sink sink_ = nullptr;
    void* context_ = nullptr;
};

// The series as comma-separated values with a header row, one line per row, flushed as it is
// written so that a script can follow a running world.
class PeriodCsvWriter {
public:
    PeriodCsvWriter() = default;
    ~PeriodCsvWriter();
    PeriodCsvWriter(const PeriodCsvWriter&) = delete;
    PeriodCsvWriter& operator=(const PeriodCsvWriter&) = delete;

    // path "-" writes to standard output; anything else must be a regular file (or none yet).
    // False, with error() saying why, when the file cannot be created or the header not written.
    bool open(const std::string& path);
    // Closes the file; false when any write failed (error() says which file).
    bool close();
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] bool isOpen() const { return file_ != nullptr; }

    void write(const PeriodRow& row);
    // A Sink that writes to the PeriodCsvWriter given as context.
    static void sink(void* context, const PeriodRow& row);

    static const char* header();
    // One line, newline included; returns its length (the text is cut at size - 1).
    static int32_t format(const PeriodRow& row, char* text, int32_t size);

private:
    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
    bool failed_ = false;
    std::string path_;
    std::string error_;
};

// The file that the display modes write the series to: the QUORVANE_STATS environment
// variable, or empty (no series written) when it is unset or empty.
[[nodiscard]] std::string displayStatsPath();

} // namespace quorvane
