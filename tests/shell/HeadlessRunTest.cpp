// The headless mode end to end, through the program itself.
#include "tests/support/NormalUser.h"
#include "tests/support/TemporaryHome.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace {

const std::string program = builtProgramsFolder() + "/Quor31";

// Runs Quor31 with the given arguments in a fresh home; returns its exit code.
int runQuor31(const TemporaryHome& home, const std::string& arguments, std::string* output) {
    std::string out = home.root() + "/stdout.txt";
    std::string command = "env XDG_CONFIG_HOME='" + home.root() + "/config' XDG_DATA_HOME='" +
                          home.root() + "/data' XDG_CONFIG_DIRS='" + home.root() +
                          "/etc-xdg' SDL_AUDIODRIVER=dummy '" + program + "' " + arguments +
                          " > '" + out + "' 2>&1";
    int status = std::system(command.c_str());
    if (output != nullptr) {
        *output = readWholeFile(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeadlessRun, TheSameSeedGivesTheSamePictureAndPopulationFile) {
    std::string pictures[2], populations[2], reports[2];
    for (int run = 0; run < 2; ++run) {
        TemporaryHome home;
        std::string png = home.root() + "/world.png";
        ASSERT_EQ(runQuor31(home, "--headless --seed 42 --frames 100 --save --png '" + png + "'",
                            &reports[run]),
                  0)
            << reports[run];
        pictures[run] = readWholeFile(png);
        populations[run] = readWholeFile(home.root() + "/data/quorvane/quor31.dat");
    }
    ASSERT_GT(pictures[0].size(), 100u);
    EXPECT_EQ(pictures[0], pictures[1]);
    ASSERT_GT(populations[0].size(), 48u);
    EXPECT_EQ(populations[0], populations[1]);
    EXPECT_NE(reports[0].find("\nTICKS=100\n"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("POPULATION="), std::string::npos);
}

TEST(HeadlessRun, WrongArgumentsGetAClearMessageAndCode2) {
    TemporaryHome home;
    for (const char* arguments :
         {"--headless --frames lots", "--headless --size 10", "--bogus",
          "--headless --population 501", "--headless --link middle=node2:7000",
          "--headless --size 150x150 --listen 7000"}) {
        std::string output;
        EXPECT_EQ(runQuor31(home, arguments, &output), 2) << arguments;
        EXPECT_NE(output.find("Quor31: "), std::string::npos) << output;
    }
}

TEST(HeadlessRun, DumpPrintsEveryBiotOfAPopulationFile) {
    TemporaryHome home;
    ASSERT_EQ(
        runQuor31(home, "--headless --seed 7 --frames 10 --population 5 --save --quiet", nullptr),
        0);
    std::string json;
    ASSERT_EQ(
        runQuor31(home, "--headless --dump '" + home.root() + "/data/quorvane/quor31.dat'", &json),
        0);
    EXPECT_NE(json.find("\"usable\": true"), std::string::npos) << json.substr(0, 400);
    size_t biots = 0;
    for (size_t at = json.find("\"ownGenome\""); at != std::string::npos;
         at = json.find("\"ownGenome\"", at + 1)) {
        ++biots;
    }
    EXPECT_GE(biots, 4u); // five were seeded; ten frames rarely end a life
    std::string missing;
    EXPECT_EQ(runQuor31(home, "--headless --dump '" + home.root() + "/nothing.dat'", &missing), 1);
    EXPECT_NE(missing.find("cannot open"), std::string::npos);
}

// Saves a full world of 500 biots in the home's population file; its bytes.
std::string saveAFullWorld(const TemporaryHome& home) {
    const std::string file = home.root() + "/data/quorvane/quor31.dat";
    EXPECT_EQ(
        runQuor31(home, "--headless --seed 3 --frames 0 --population 500 --save --quiet", nullptr),
        0);
    std::string bytes = readWholeFile(file);
    EXPECT_EQ(bytes.size(), 48u + 500u * 538u);
    return bytes;
}

TEST(HeadlessRun, DumpShowsAFullFileAndMarksTheRecordsALoadDrops) {
    TemporaryHome home;
    const std::string file = home.root() + "/data/quorvane/quor31.dat";
    std::string bytes = saveAFullWorld(home);
    std::string json;
    ASSERT_EQ(runQuor31(home, "--headless --dump '" + file + "'", &json), 0);
    EXPECT_NE(json.find("\"count\": 500,"), std::string::npos);
    EXPECT_NE(json.find("\"record\": 499,"), std::string::npos) << "every biot is shown";
    EXPECT_NE(json.find("\"droppedRecords\": [],"), std::string::npos);

    // Record 1 claims 600 bytes and its stage is far out of range in record 0.
    const int32_t longer = 600;
    bytes.replace(48 + 538, 4, reinterpret_cast<const char*>(&longer), 4);
    const int32_t hugeStage = 1000;
    bytes.replace(48 + 4 + 526, 4, reinterpret_cast<const char*>(&hugeStage), 4);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(runQuor31(home, "--headless --dump '" + file + "'", &json), 0);
    EXPECT_NE(json.find("\"droppedRecords\": [1"), std::string::npos) << json.substr(0, 300);
    EXPECT_NE(json.find("record 1: its length is not 534"), std::string::npos);
    EXPECT_EQ(json.find("\"stage\": 1000"), std::string::npos) << "the loader's clamp shows";
}

TEST(HeadlessRun, NothingThatCannotBeReadBlocksOrIsReplaced) {
    TemporaryHome home;
    const std::string folder = home.root() + "/data/quorvane";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/quor31.dat";
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    std::string output;
    EXPECT_EQ(runQuor31(home, "--headless --dump '" + file + "'", &output), 1);
    EXPECT_NE(output.find("not a regular file"), std::string::npos) << output;
    EXPECT_EQ(runQuor31(home, "--headless --load --frames 5 --save --quiet", &output), 1);
    EXPECT_NE(output.find("cannot save the population to " + file), std::string::npos) << output;
    EXPECT_TRUE(std::filesystem::is_fifo(file));
}

TEST(HeadlessRun, FailedWritesNameTheFileAndTheReasonAndExit1) {
    TemporaryHome home;
    const std::string folder = home.root() + "/out";
    std::filesystem::create_directories(folder + "/in the way.png");
    std::ofstream(folder + "/old.png") << "an older picture";
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"--png '" + folder + "/no folder/w.png'",
         "cannot write the picture " + folder + "/no folder/w.png: No such file or directory"},
        {"--png '" + folder + "/in the way.png'", "in the way.png: not a regular file"},
        {"--png '" + folder + "/" + std::string(300, 'p') + ".png'", ": File name too long"},
        {"--png /dev/full", "cannot write the picture /dev/full: not a regular file"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(runQuor31(home, "--headless --frames 2 --quiet " + c.arguments, &output), 1)
            << c.arguments;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
    // A dump that cannot be written out is a failure too.
    ASSERT_EQ(runQuor31(home, "--headless --seed 1 --frames 2 --save --quiet", nullptr), 0);
    const std::string errors = home.root() + "/errors.txt";
    const int status = std::system(("'" + program + "' --headless --dump '" + home.root() +
                                    "/data/quorvane/quor31.dat' > /dev/full 2> '" + errors + "'")
                                       .c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(readWholeFile(errors).find("No space left on device"), std::string::npos);
    EXPECT_EQ(readWholeFile(folder + "/old.png"), "an older picture");
}

// Root may write anywhere: this runs as a normal user.
TEST(HeadlessRun, ASaveIntoAReadOnlyFolderSaysWhyAndKeepsTheOldFile) {
    RUN_AS_NORMAL_USER();
    TemporaryHome home;
    const std::string folder = home.root() + "/data/quorvane";
    ASSERT_EQ(runQuor31(home, "--headless --seed 2 --frames 2 --save --quiet", nullptr), 0);
    const std::string saved = readWholeFile(folder + "/quor31.dat");
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    std::string output;
    EXPECT_EQ(runQuor31(home, "--headless --seed 3 --frames 2 --save --quiet", &output), 1);
    EXPECT_NE(
        output.find("cannot save the population to " + folder + "/quor31.dat: Permission denied"),
        std::string::npos)
        << output;
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(readWholeFile(folder + "/quor31.dat"), saved);
}

TEST(HeadlessRun, OutOfRangeFramesAndASavingPreviewAreRefused) {
    TemporaryHome home;
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"--headless --frames 4294967296", "--frames needs a number of frames from 0 to"},
        {"--headless --frames 2147483648", "--frames needs a number of frames from 0 to"},
        {"--headless --frames 5 --size 150x150 --save", "is a preview, which never saves"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(runQuor31(home, c.arguments, &output), 2) << c.arguments;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
    EXPECT_FALSE(std::filesystem::exists(home.root() + "/data/quorvane/quor31.dat"));
    std::string output;
    EXPECT_EQ(runQuor31(home, "--headless --frames 5 --size 150x300 --save --quiet", &output), 0)
        << output;
}

// The links retry a listening port quietly; a run asked to listen on a port another program
// holds says so at its end, and still runs.
TEST(HeadlessRun, ARunThatCouldNotListenSaysSo) {
    TemporaryHome home;
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    std::string output;
    EXPECT_EQ(runQuor31(home, "--headless --frames 600 --quiet --listen " + port, &output), 0);
    EXPECT_NE(output.find("was not listening on port " + port + " at the end of the run"),
              std::string::npos)
        << output;
    ::close(holder);
}

// Starts Quor31 in the home and returns its process; its output goes to the file.
pid_t startQuor31(const TemporaryHome& home, const std::vector<std::string>& arguments,
                  const std::string& output) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", (home.root() + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.root() + "/data").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (home.root() + "/etc-xdg").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (std::freopen(output.c_str(), "w", stdout) == nullptr ||
            dup2(fileno(stdout), STDERR_FILENO) < 0) {
            _exit(127);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// True once the process catches the signal (its handler is in place), as /proc shows.
bool catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return ((mask >> (signal - 1)) & 1) != 0;
        }
    }
    return false;
}

// A signal to end ends the run at a frame's end, after its save; however quickly more signals
// follow (a session manager's second SIGTERM), the save that has begun runs to its end.
TEST(HeadlessRun, ATerminateOrHangUpEndsTheRunCleanlyAfterSavingHoweverManyFollow) {
    struct Case {
        int signal;
        std::vector<int> more; // sent 2 ms after the first
        const char* population;
    };
    const Case cases[] = {
        {SIGTERM, {}, "20"},
        {SIGHUP, {}, "20"},
        {SIGINT, {}, "20"},
        {SIGTERM, {SIGTERM, SIGINT}, "500"},
        {SIGTERM, {SIGTERM, SIGINT}, "500"},
        {SIGHUP, {SIGTERM}, "500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " and " + std::to_string(c.more.size()));
        TemporaryHome home;
        const std::string output = home.root() + "/output.txt";
        pid_t pid = startQuor31(
            home, {"--headless", "--frames", "2000000000", "--population", c.population, "--save"},
            output);
        ASSERT_GT(pid, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!catches(pid, c.signal) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a few frames run
        kill(pid, c.signal);
        if (!c.more.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int signal : c.more) {
            kill(pid, signal);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string printed = readWholeFile(output);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << printed;
        EXPECT_EQ(WEXITSTATUS(status), 0) << printed;
        EXPECT_NE(printed.find("POPULATION="), std::string::npos) << printed;
        EXPECT_GT(readWholeFile(home.root() + "/data/quorvane/quor31.dat").size(), 48u);
    }
}

// A count damaged to less than the file holds (one flipped bit: 500 becomes 244) loads what it
// counts; the rest is reported, in the dump and by the run, and the file is kept aside.
TEST(HeadlessRun, ADamagedCountIsReportedAndTheWholeFileKeptAside) {
    TemporaryHome home;
    const std::string file = home.root() + "/data/quorvane/quor31.dat";
    std::string bytes = saveAFullWorld(home);
    const int32_t flipped = 500 ^ 0x100; // bit 8 of 0x1F4: 244
    bytes.replace(44, 4, reinterpret_cast<const char*>(&flipped), 4);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    std::string json;
    ASSERT_EQ(runQuor31(home, "--headless --dump '" + file + "'", &json), 0);
    EXPECT_NE(json.find("\"count\": 244,"), std::string::npos);
    EXPECT_NE(json.find("137728 bytes after its 244 records"), std::string::npos)
        << json.substr(json.find("\"problems\""));

    std::string output;
    EXPECT_EQ(runQuor31(home, "--headless --load --frames 2 --save --quiet", &output), 0);
    EXPECT_NE(output.find("was damaged: only 244 of its biots"), std::string::npos) << output;
    EXPECT_NE(output.find("kept as " + file + ".bad"), std::string::npos) << output;
    EXPECT_TRUE(readWholeFile(file + ".bad") == bytes) << "the damaged file was not kept";
}

// Installed, the program runs as "quorvane": its help and its messages say that name.
TEST(HeadlessRun, HelpAndMessagesUseTheNameItWasRunBy) {
    TemporaryHome home;
    const std::string link = home.root() + "/quorvane";
    std::filesystem::create_symlink(program, link);
    std::string output;
    const std::string environment = "env XDG_CONFIG_HOME='" + home.root() + "/config' ";
    const std::string file = home.root() + "/out.txt";
    ASSERT_EQ(std::system((environment + "'" + link + "' --help > '" + file + "'").c_str()), 0);
    output = readWholeFile(file);
    EXPECT_NE(output.find("\n  quorvane /s "), std::string::npos) << output;
    EXPECT_EQ(output.find("Quor31"), std::string::npos) << output;
    const int status =
        std::system((environment + "'" + link + "' --bogus > '" + file + "' 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    output = readWholeFile(file);
    EXPECT_EQ(output.rfind("quorvane: unknown argument '--bogus'", 0), 0u) << output;
    EXPECT_EQ(output.find("Quor31"), std::string::npos) << output;
}

// A file that loaded in part is kept aside before the save replaces it, and the run says so.
TEST(HeadlessRun, APartlyReadFileIsKeptAsideAndTheRunSaysSo) {
    TemporaryHome home;
    const std::string file = home.root() + "/data/quorvane/quor31.dat";
    ASSERT_EQ(
        runQuor31(home, "--headless --seed 5 --frames 2 --population 4 --save --quiet", nullptr),
        0);
    std::string damaged = readWholeFile(file);
    damaged.resize(damaged.size() - 100);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    std::string output;
    EXPECT_EQ(runQuor31(home, "--headless --load --frames 2 --save --quiet", &output), 0);
    EXPECT_NE(output.find("kept as " + file + ".bad"), std::string::npos) << output;
    EXPECT_EQ(readWholeFile(file + ".bad"), damaged);
    EXPECT_NE(readWholeFile(file), damaged);
}

} // namespace

namespace biotfiles {

const std::string populationFile = "/data/quorvane/quor31.dat";

// The records of a population file, in order.
std::vector<std::string> recordsOf(const std::string& population) {
    std::vector<std::string> records;
    size_t at = 48;
    while (at + 4 + 534 <= population.size()) {
        records.push_back(population.substr(at + 4, 534));
        at += 4 + 534;
    }
    return records;
}

// Export -> add -> save -> export gives the record back byte for byte, and the world it was added
// to made every one of its own biots as it would have without it.
TEST(HeadlessRun, ABiotFileCarriesOneBiotFromOneWorldToAnother) {
    TemporaryHome from;
    ASSERT_EQ(runQuor31(from, "--headless --seed 42 --frames 300 --save --quiet", nullptr), 0);
    const std::vector<std::string> source = recordsOf(readWholeFile(from.root() + populationFile));
    ASSERT_GT(source.size(), 3u);
    const std::string shared = from.root() + "/shared.biot";
    std::string output;
    ASSERT_EQ(runQuor31(from, "--headless --export-biot 3 '" + shared + "'", &output), 0) << output;
    EXPECT_EQ(readWholeFile(shared).substr(16), source[3]);

    TemporaryHome alone;
    TemporaryHome to;
    ASSERT_EQ(runQuor31(alone, "--headless --new --seed 7 --frames 0 --save --quiet", nullptr), 0);
    ASSERT_EQ(
        runQuor31(to,
                  "--headless --new --seed 7 --frames 0 --save --quiet --add-biot '" + shared + "'",
                  &output),
        0)
        << output;
    const std::vector<std::string> without =
        recordsOf(readWholeFile(alone.root() + populationFile));
    const std::vector<std::string> with = recordsOf(readWholeFile(to.root() + populationFile));
    ASSERT_EQ(with.size(), without.size() + 1);
    for (size_t i = 0; i < without.size(); ++i) {
        EXPECT_EQ(with[i], without[i]) << "biot " << i << " is made as it was without the file";
    }
    EXPECT_EQ(with.back(), source[3]) << "the added biot, in the first free slot, as it came";
    const std::string back = to.root() + "/back.biot";
    ASSERT_EQ(
        runQuor31(to,
                  "--headless --export-biot " + std::to_string(with.size() - 1) + " '" + back + "'",
                  &output),
        0)
        << output;
    EXPECT_EQ(readWholeFile(back), readWholeFile(shared));

    // The same seed and the same file give the same world, frame for frame.
    std::string worlds[2];
    for (std::string& world : worlds) {
        TemporaryHome again;
        ASSERT_EQ(runQuor31(again,
                            "--headless --new --seed 7 --frames 2000 --save --quiet --add-biot '" +
                                shared + "'",
                            nullptr),
                  0);
        world = readWholeFile(again.root() + populationFile);
    }
    EXPECT_GT(worlds[0].size(), 48u);
    EXPECT_EQ(worlds[0], worlds[1]);
}

// Each file that holds no biot to add, or a world with no room for it, ends the run before its
// first frame with the reason and code 2; nothing is added, and nothing is saved.
TEST(HeadlessRun, ABiotFileThatCannotBeAddedEndsTheRunWithCode2AndAddsNothing) {
    TemporaryHome home;
    ASSERT_EQ(runQuor31(home, "--headless --seed 9 --frames 10 --save --quiet", nullptr), 0);
    const std::string good = home.root() + "/good.biot";
    ASSERT_EQ(runQuor31(home, "--headless --export-biot 0 '" + good + "'", nullptr), 0);
    const std::string bytes = readWholeFile(good);
    const std::string saved = readWholeFile(home.root() + populationFile);
    auto write = [&](const std::string& name, const std::string& content) {
        const std::string path = home.root() + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    };
    std::string damaged = bytes;
    damaged[16 + 486] = char(100); // segTarget 100
    std::string shorter = bytes.substr(0, 12) + std::string("\x15\x02\x00\x00", 4) +
                          bytes.substr(16, 533); // a record of 533 bytes
    const std::string folder = home.root() + "/folder.biot";
    std::filesystem::create_directory(folder);
    const std::string fifo = home.root() + "/fifo.biot";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string arguments;
        std::string says;
    };
    const std::string notBiot = write("notes.biot", "my best biot\n");
    const Case cases[] = {
        {"--add-biot '" + notBiot + "'",
         "cannot add the biot in " + notBiot +
             ": it is not a biot file (a biot file begins with \"QUORBIOT\")"},
        {"--add-biot '" + write("damaged.biot", damaged) + "'",
         "it holds a damaged record: segTarget is outside what a living biot has"},
        {"--add-biot '" + write("shorter.biot", shorter) + "'",
         "it has a record of length 533, not 534"},
        {"--add-biot '" + write("cut.biot", bytes.substr(0, 200)) + "'",
         "it is cut short: its record has 184 of its 534 bytes"},
        {"--add-biot '" + folder + "'",
         "cannot add the biot in " + folder +
             ": it is not a regular file (a folder, a FIFO or a device is never read)"},
        {"--add-biot '" + fifo + "'", "cannot add the biot in " + fifo + ": it is not a regular"},
        {"--add-biot '" + good + "' --add-biot '" + home.root() + "/missing.biot'",
         "cannot add the biot in " + home.root() + "/missing.biot: it does not exist"},
        {"--new --population 500 --add-biot '" + good + "'",
         "cannot add the biot of the biot file: the world is full: all of its 500 slots hold a "
         "biot"},
        {"--new --population 499 --add-biot '" + good + "' --add-biot '" + good + "'",
         "cannot add the biots of the biot files: the world has 1 free slot of its 500, too few "
         "for 2 biots"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(runQuor31(home,
                            "--headless --frames 50 --save --png '" + home.root() + "/world.png' " +
                                c.arguments,
                            &output),
                  2)
            << c.arguments;
        EXPECT_EQ(output.rfind("Quor31: cannot add the biot", 0), 0u) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        EXPECT_EQ(output.find("POPULATION="), std::string::npos) << "no run: " << output;
        EXPECT_EQ(readWholeFile(home.root() + populationFile), saved) << c.arguments;
        EXPECT_FALSE(std::filesystem::exists(home.root() + "/world.png")) << c.arguments;
    }
    std::string output;
    EXPECT_EQ(runQuor31(home, "--headless --export-biot 40 '" + home.root() + "/x.biot'", &output),
              2);
    EXPECT_NE(output.find("has no record 40: its records are numbered 0 to"), std::string::npos)
        << output;
}

} // namespace biotfiles

} // namespace quorvane
