// The browser runs the bridge on its own: it must carry nothing of the app and need no library
// beyond the C and C++ runtime (and the sanitizers' runtimes in the test builds).

#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TovinBridge/SpawnedProgram.h"

namespace tovin::test {
namespace {

std::vector<std::string> neededLibraries(const std::string& image) {
    std::vector<std::string> names;
    Elf64_Ehdr header{};
    std::memcpy(&header, image.data(), sizeof header);
    const auto section = [&](std::size_t index) {
        Elf64_Shdr entry{};
        std::memcpy(&entry, image.data() + header.e_shoff + index * header.e_shentsize,
                    sizeof entry);
        return entry;
    };
    for (std::size_t index = 0; index < header.e_shnum; ++index) {
        const Elf64_Shdr dynamic = section(index);
        if (dynamic.sh_type != SHT_DYNAMIC) {
            continue;
        }
        const Elf64_Shdr strings = section(dynamic.sh_link);
        for (std::size_t offset = 0; offset + sizeof(Elf64_Dyn) <= dynamic.sh_size;
             offset += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            std::memcpy(&entry, image.data() + dynamic.sh_offset + offset, sizeof entry);
            if (entry.d_tag == DT_NEEDED) {
                names.emplace_back(image.data() + strings.sh_offset + entry.d_un.d_val);
            }
        }
    }
    return names;
}

TEST(BridgeProgramTest, LinksNothingButTheRuntime) {
    std::ifstream file(bridgeProgram(), std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    ASSERT_GT(image.size(), sizeof(Elf64_Ehdr));
    ASSERT_EQ(image.compare(0, 4, ELFMAG), 0);
    ASSERT_EQ(image[EI_CLASS], ELFCLASS64);

    const std::vector<std::string> runtime = {"libc.so",      "libm.so",     "libstdc++.so",
                                              "libgcc_s.so",  "ld-linux",    "libasan.so",
                                              "libresolv.so", "libubsan.so", "libtsan.so"};
    const auto needed = neededLibraries(image);
    EXPECT_FALSE(needed.empty());
    for (const std::string& library : needed) {
        bool known = false;
        for (const std::string& prefix : runtime) {
            known = known || library.rfind(prefix, 0) == 0;
        }
        EXPECT_TRUE(known) << library;
    }
    // The app's static libraries leave their symbols behind, all in namespace tovin.
    EXPECT_EQ(image.find("_ZN5tovin"), std::string::npos);
}

}  // namespace
}  // namespace tovin::test
