#include "world/PeriodSeries.h"

#include "biots/Biot.h"
#include "platform/system/FileOperations.h"
#include "world/World.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quorvane {

namespace {
constexpr uint32_t statsFileMode = 0644; // of a new series file
} // namespace

PeriodRow measurePeriod(const World& world, int32_t frame, int32_t births, int32_t deaths) {
    PeriodRow row;
    row.frame = frame;
    row.births = births;
    row.deaths = deaths;
    uint32_t speciesSeen = 0;
    int64_t sizeClasses = 0;
    for (const std::unique_ptr<Biot>& biot : world.slots) {
        if (biot == nullptr) {
            continue;
        }
        row.population += 1;
        speciesSeen |= 1u << (biot->ownGenome.body.species & 15);
        sizeClasses += biot->ownGenome.body.sizeClass;
        row.energy += biot->energy;
        const int32_t shown =
            biot->segShown < biot::segmentSlots ? biot->segShown : biot::segmentSlots;
        for (int32_t h = 0; h < shown; ++h) {
            const int32_t colour = biot->segColor[h];
            // What the screen shows: grown, present (not severed) segments.
            if (biot->segFullLength[h] > 0 && biot->segLength[h] > 0 && colour >= 0 && colour < 5) {
                row.segments[colour] += 1;
            }
        }
    }
    for (uint32_t bits = speciesSeen; bits != 0; bits &= bits - 1) {
        row.species += 1;
    }
    if (row.population > 0) {
        row.meanSizeClass = static_cast<float>(static_cast<double>(sizeClasses) / row.population);
    }
    return row;
}

void PeriodSeries::record(const PeriodRow& row) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ring_[next_] = row;
        next_ = (next_ + 1) % ringSize;
        if (count_ < ringSize) {
            count_ += 1;
        }
    }
    if (sink_ != nullptr) {
        sink_(context_, row);
    }
}

int32_t PeriodSeries::copyRecent(PeriodRow* rows, int32_t max) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const int32_t n = max < count_ ? max : count_;
    for (int32_t k = 0; k < n; ++k) {
        rows[k] = ring_[(next_ - n + k + ringSize) % ringSize];
    }
    return n < 0 ? 0 : n;
}

bool PeriodSeries::latest(PeriodRow& row) const {
    std::lock_guard<std::mutex> hold(mutex_);
    if (count_ == 0) {
        return false;
    }
    row = ring_[(next_ - 1 + ringSize) % ringSize];
    return true;
}

void PeriodSeries::setSink(Sink sink, void* context) {
    std::lock_guard<std::mutex> hold(mutex_);
    sink_ = sink;
    context_ = context;
}

PeriodCsvWriter::~PeriodCsvWriter() {
    (void)close();
}

bool PeriodCsvWriter::open(const std::string& path) {
    (void)close();
    failed_ = false;
    error_.clear();
    path_ = path;
    if (path == "-") {
        file_ = stdout;
        ownsFile_ = false;
    } else {
        // The population file's checks: only a regular file, and nothing at the name (a FIFO
        // without a reader) can make the program wait.
        std::string reason;
        file_ = platform::system::createRegularFile(path, statsFileMode, reason);
        ownsFile_ = true;
        if (file_ == nullptr) {
            error_ = "cannot write the statistics " + path + ": " + reason;
            return false;
        }
    }
    if (std::fputs(header(), file_) < 0 || std::fflush(file_) != 0) {
        error_ = "cannot write the statistics " + path + ": " + std::strerror(errno);
        failed_ = true;
        return false;
    }
    return true;
}

bool PeriodCsvWriter::close() {
    if (file_ == nullptr) {
        return !failed_;
    }
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) {
        failed_ = true;
    }
    if (ownsFile_ && std::fclose(file_) != 0) {
        failed_ = true;
    }
    file_ = nullptr;
    if (failed_ && error_.empty()) {
        error_ = "cannot write the statistics " + path_;
    }
    return !failed_;
}

void PeriodCsvWriter::write(const PeriodRow& row) {
    if (file_ == nullptr) {
        return;
    }
    char line[384];
    const int32_t length = format(row, line, sizeof line);
    if (std::fwrite(line, 1, size_t(length), file_) != size_t(length) || std::fflush(file_) != 0) {
        failed_ = true;
    }
}

void PeriodCsvWriter::sink(void* context, const PeriodRow& row) {
    static_cast<PeriodCsvWriter*>(context)->write(row);
}

const char* PeriodCsvWriter::header() {
    return "frame,population,births,deaths,species,mean_size_class,green,blue,red,cyan,white,"
           "energy,entered,exited,entered_left,entered_right,entered_top,entered_bottom,"
           "exited_left,exited_right,exited_top,exited_bottom,in_passage\n";
}

int32_t PeriodCsvWriter::format(const PeriodRow& row, char* text, int32_t size) {
    const int n = std::snprintf(
        text, size_t(size),
        "%d,%d,%d,%d,%d,%.3f,%d,%d,%d,%d,%d,%lld,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", row.frame,
        row.population, row.births, row.deaths, row.species, double(row.meanSizeClass),
        row.segments[0], row.segments[1], row.segments[2], row.segments[3], row.segments[4],
        static_cast<long long>(row.energy), row.enteredAll(), row.exitedAll(), row.entered[0],
        row.entered[1], row.entered[2], row.entered[3], row.exited[0], row.exited[1], row.exited[2],
        row.exited[3], row.inPassage);
    if (n < 0) {
        return 0;
    }
    return n < size ? n : size - 1;
}

std::string displayStatsPath() {
    const char* value = std::getenv("QUORVANE_STATS");
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace quorvane
