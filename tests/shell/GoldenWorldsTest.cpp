// Guards the behaviour of the whole simulation: a headless run from a seed must give exactly
// the population file it gave when these hashes were taken. A change of any rule, of the order
// of draws or of the float arithmetic shows here first. When a behaviour change is intended,
// take the new hashes from the failure messages and say why in the commit.
#include "tests/support/TemporaryHome.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace quorvane {

namespace {

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

TEST(GoldenWorlds, SeedsReplayTheSamePopulationFiles) {
    struct Golden {
        uint32_t seed;
        size_t size;
        uint64_t hash;
    };
    const Golden goldens[] = {
        {1, 56000, 0x6a9436836e040ea0ull},
        {42, 37708, 0x463fc90e614cefb9ull},
        {12345, 44164, 0xf1c4196f19b81256ull},
        {2026, 45778, 0x4f148c5254280c05ull},
    };
    for (const Golden& g : goldens) {
        TemporaryHome home;
        std::string command = "env XDG_CONFIG_HOME='" + home.root() + "/config' XDG_DATA_HOME='" +
                              home.root() + "/data' XDG_CONFIG_DIRS='" + home.root() +
                              "/etc-xdg' '" QUOR_BINARY_DIR "/Quor31' --headless --seed " +
                              std::to_string(g.seed) + " --frames 3000 --save --quiet";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::string file = readWholeFile(home.root() + "/data/quorvane/quor31.dat");
        EXPECT_EQ(file.size(), g.size) << "seed " << g.seed;
        EXPECT_EQ(fnv1a(file), g.hash) << "seed " << g.seed << ": 0x" << std::hex << fnv1a(file);
    }
}

} // namespace

} // namespace quorvane
