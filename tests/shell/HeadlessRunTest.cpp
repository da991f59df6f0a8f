// The headless mode end to end, through the program itself.
#include "tests/support/TemporaryHome.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

const std::string program = std::string(QUOR_BINARY_DIR) + "/Quor31";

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
    for (const char* arguments : {"--headless --frames lots", "--headless --size 10", "--bogus",
                                  "--headless --population 501"}) {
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

} // namespace
