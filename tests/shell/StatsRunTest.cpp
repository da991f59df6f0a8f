// What a script gets to watch evolution, through the program itself: the per-period series of
// `--stats FILE`, and the biots of a population file described in words by `--dump`.
#include "tests/support/TemporaryHome.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quorvane {

namespace {

const std::string program = std::string(QUOR_BINARY_DIR) + "/Quor31";

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// limitSeconds > 0: the run is killed after that long (and its code is then -1 or 124).
Outcome runQuor31(const TemporaryHome& home, const std::string& arguments, int limitSeconds = 0) {
    const std::string out = home.root() + "/stdout.txt";
    const std::string err = home.root() + "/stderr.txt";
    const std::string limit =
        limitSeconds > 0 ? "timeout -s KILL " + std::to_string(limitSeconds) + " " : "";
    const std::string command =
        limit + "env XDG_CONFIG_HOME='" + home.root() + "/config' XDG_DATA_HOME='" + home.root() +
        "/data' XDG_CONFIG_DIRS='" + home.root() + "/etc-xdg' SDL_AUDIODRIVER=dummy '" + program +
        "' " + arguments + " > '" + out + "' 2> '" + err + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readWholeFile(out), readWholeFile(err)};
}

std::vector<std::map<std::string, double>> parseCsv(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> names;
    std::getline(in, line);
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, ',');) {
        names.push_back(name);
    }
    std::vector<std::map<std::string, double>> rows;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::map<std::string, double> row;
        size_t column = 0;
        for (std::string field; std::getline(fields, field, ','); ++column) {
            EXPECT_LT(column, names.size()) << line;
            if (column < names.size()) {
                row[names[column]] = std::stod(field);
            }
        }
        EXPECT_EQ(column, names.size()) << line;
        rows.push_back(row);
    }
    return rows;
}

// The text escaped for use inside a double-quoted shell word.
std::string shellQuoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

long reportValue(const std::string& report, const std::string& name) {
    const size_t at = report.find("\n" + name + "=");
    return at == std::string::npos ? -1 : std::stol(report.substr(at + name.size() + 2));
}

TEST(StatsRun, AHeadlessRunsSeriesAddsUp) {
    TemporaryHome home;
    const std::string csv = home.root() + "/series.csv";
    const Outcome run = runQuor31(home, "--headless --seed 42 --frames 2561 --population 100 "
                                        "--size 640x480 --stats '" +
                                            csv + "'");
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::map<std::string, double>> rows = parseCsv(readWholeFile(csv));
    // The counters roll at frames 0, 512, ... 2560; the run stops at frame 2561, and a last
    // row counts that frame, so that the rows add up to the whole run.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].at("population"), 100) << "the seeded slots";
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].at("frame"), k < 6 ? 512.0 * k : 2561.0);
        EXPECT_EQ(rows[k].at("entered"), 0) << "no links";
        EXPECT_EQ(rows[k].at("exited"), 0) << "no links";
        for (const char* side : {"left", "right", "top", "bottom"}) {
            EXPECT_EQ(rows[k].at(std::string("entered_") + side), 0) << "no links";
            EXPECT_EQ(rows[k].at(std::string("exited_") + side), 0) << "no links";
        }
        EXPECT_EQ(rows[k].at("in_passage"), 0) << "no links";
        ASSERT_GT(rows[k].at("population"), 0) << "the world died out: pick another seed";
        EXPECT_GE(rows[k].at("species"), 1);
        EXPECT_LE(rows[k].at("species"), 16);
        EXPECT_GE(rows[k].at("mean_size_class"), 1);
        EXPECT_LE(rows[k].at("mean_size_class"), 6);
        EXPECT_GT(rows[k].at("energy"), 0);
        if (k > 0) {
            // No links and no reseeding: every change of the population is a birth or a death.
            EXPECT_EQ(rows[k].at("population"),
                      rows[k - 1].at("population") + rows[k].at("births") - rows[k].at("deaths"))
                << "period ending at frame " << rows[k].at("frame");
        }
    }
    // The report's rates are those of the last whole period.
    EXPECT_EQ(rows[5].at("births"), reportValue(run.out, "BIRTH_RATE")) << run.out;
    EXPECT_EQ(rows[5].at("deaths"), reportValue(run.out, "DEATH_RATE")) << run.out;
    EXPECT_EQ(rows.back().at("population"), reportValue(run.out, "POPULATION")) << run.out;
    EXPECT_EQ(run.out.find("_TOTAL="), std::string::npos) << "no crossing totals without links";
}

// A run of whole periods ends on a roll: its last period is complete, so it is written, and the
// report's rates are that period's.
TEST(StatsRun, ARunOfWholePeriodsWritesItsLastPeriod) {
    TemporaryHome home;
    for (const int frames : {0, 512, 1024}) {
        SCOPED_TRACE(frames);
        const std::string csv = home.root() + "/series.csv";
        const Outcome run = runQuor31(home, "--headless --seed 42 --population 60 --frames " +
                                                std::to_string(frames) + " --stats '" + csv + "'");
        ASSERT_EQ(run.code, 0) << run.err;
        const std::vector<std::map<std::string, double>> rows = parseCsv(readWholeFile(csv));
        ASSERT_EQ(rows.size(), size_t(frames / 512 + 1));
        EXPECT_EQ(rows.back().at("frame"), frames);
        EXPECT_EQ(rows.back().at("births"), reportValue(run.out, "BIRTH_RATE")) << run.out;
        EXPECT_EQ(rows.back().at("deaths"), reportValue(run.out, "DEATH_RATE")) << run.out;
    }
}

// The series file gets the population file's checks: only a regular file (or "-") is written,
// and nothing at the name can make the run wait.
TEST(StatsRun, AStatsFileThatIsNoRegularFileIsRefusedAtOnce) {
    TemporaryHome home;
    const std::string fifo = home.root() + "/series.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(home.root() + "/a folder.csv");
    for (const std::string& target :
         {fifo, home.root() + "/a folder.csv", std::string("/dev/null")}) {
        SCOPED_TRACE(target);
        // A FIFO without a reader used to block the open for good: give it ten seconds.
        const Outcome run =
            runQuor31(home, "--headless --frames 10 --quiet --stats '" + target + "'", 10);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_NE(run.err.find("cannot write the statistics " + target + ": not a regular file"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST(StatsRun, StandardOutputCarriesOnlyTheSeriesAndFailuresAreReported) {
    TemporaryHome home;
    const Outcome toStdout = runQuor31(home, "--headless --seed 3 --frames 600 --stats -");
    ASSERT_EQ(toStdout.code, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out.rfind("frame,population,", 0), 0u) << toStdout.out;
    EXPECT_EQ(parseCsv(toStdout.out).size(), 3u) << "frames 0 and 512, and the run's last";
    EXPECT_NE(toStdout.err.find("TICKS=600"), std::string::npos) << "the report moves aside";

    const Outcome unwritable =
        runQuor31(home, "--headless --frames 10 --stats '" + home.root() + "/no/such/dir.csv'");
    EXPECT_EQ(unwritable.code, 1);
    EXPECT_NE(unwritable.err.find("cannot write the statistics"), std::string::npos)
        << unwritable.err;
    EXPECT_EQ(runQuor31(home, "--headless --stats").code, 2) << "a missing value";
}

TEST(StatsRun, DumpDescribesEveryBiotInWords) {
    TemporaryHome home;
    ASSERT_EQ(
        runQuor31(home, "--headless --seed 7 --frames 300 --population 12 --save --quiet").code, 0);
    const Outcome dump =
        runQuor31(home, "--headless --dump '" + home.root() + "/data/quorvane/quor31.dat'");
    ASSERT_EQ(dump.code, 0) << dump.err;
    size_t biots = 0;
    size_t described = 0;
    for (size_t at = dump.out.find("\"ownGenome\""); at != std::string::npos;
         at = dump.out.find("\"ownGenome\"", at + 1)) {
        ++biots;
    }
    for (size_t at = dump.out.find("\"description\": [\"Biot "); at != std::string::npos;
         at = dump.out.find("\"description\": [\"Biot ", at + 1)) {
        const size_t end = dump.out.find(']', at);
        const std::string lines = dump.out.substr(at, end - at);
        EXPECT_NE(lines.find("\", \"Age "), std::string::npos) << lines;
        EXPECT_NE(lines.find(" of a life span of 9000"), std::string::npos) << lines;
        EXPECT_NE(lines.find(" of a capacity of "), std::string::npos) << lines;
        EXPECT_NE(lines.find("\", \"Stage "), std::string::npos) << lines;
        EXPECT_NE(lines.find(" arm"), std::string::npos) << lines;
        EXPECT_NE(lines.find("mated\""), std::string::npos) << lines;
        ++described;
    }
    EXPECT_GE(biots, 10u);
    EXPECT_EQ(described, biots);
}

TEST(StatsRun, AWatchingWindowWritesTheSeriesNamedByItsVariable) {
    TemporaryHome home;
    const std::string csv = home.root() + "/window.csv";
    // The window runs until its first row is there (frame 0), then is ended as a desktop would.
    const std::string script =
        "env XDG_CONFIG_HOME='" + home.root() + "/config' XDG_DATA_HOME='" + home.root() +
        "/data' XDG_CONFIG_DIRS='" + home.root() +
        "/etc-xdg' SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen QUORVANE_STATS='" + csv + "' '" +
        program + "' --window 400x300 2> '" + home.root() +
        "/stderr.txt' & pid=$!; for i in $(seq 200); do "
        "[ -f '" +
        csv + "' ] && [ \"$(wc -l < '" + csv +
        "')\" -ge 2 ] && break; "
        "sleep 0.05; done; "
        "kill -TERM $pid; wait $pid";
    const int status = std::system(("sh -c \"" + shellQuoted(script) + "\"").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << readWholeFile(home.root() + "/stderr.txt");
    const std::vector<std::map<std::string, double>> rows = parseCsv(readWholeFile(csv));
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("frame"), 0);
    EXPECT_GT(rows[0].at("population"), 0);
}

} // namespace

} // namespace quorvane
