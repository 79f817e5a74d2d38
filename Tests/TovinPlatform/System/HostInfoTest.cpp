#include "TovinPlatform/System/HostInfo.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

TEST(HostInfoTest, ReadsTheProcessorNameFromCpuinfo) {
    const struct {
        const char* cpuinfo;
        std::optional<std::string> name;
    } cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Some CPU @ 3GHz  \n"
         "processor\t: 1\nmodel name\t: Some CPU @ 3GHz\n",
         "Some CPU @ 3GHz"},
        {"processor : 0\nBogoMIPS : 108.00\n\nHardware : BCM2835\n", "BCM2835"},
        {"processor : 0\nmodel name :\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::processorName(c.cpuinfo), c.name) << c.cpuinfo;
    }
    EXPECT_GT(host::physicalMemory().value_or(0), 0u);
}

}  // namespace
}  // namespace tovin
