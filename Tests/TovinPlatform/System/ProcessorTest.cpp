#include "TovinPlatform/System/Processor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/Fixtures.h"
#include "Support/TempDir.h"

namespace tovin {
namespace {

std::string cpuinfo(const std::string& name) {
    return test::fixture("TovinPlatform/System/Fixtures/cpuinfo/" + name);
}

// Real /proc/cpuinfo texts: the name, the maker's numbers and the physical cores, with threads
// per core, hybrid cores and Arm boards that give no "model name".
TEST(ProcessorTest, ReadsWhatCpuinfoSays) {
    const struct {
        const char* file;
        const char* name;
        const char* vendor;
        int family;
        int logical;
        int cores;
        const char* flag;
    } cases[] = {
        {"intel-core-i7-1165g7-laptop", "11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz",
         "GenuineIntel", 6, 8, 4, "avx512f"},
        {"intel-core-i7-8700-desktop", "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "GenuineIntel", 6,
         12, 6, "avx2"},
        {"intel-core-ultra-7-155h-laptop", "Intel(R) Core(TM) Ultra 7 155H", "GenuineIntel", 6, 22,
         16, "avx_vnni"},
        {"amd-ryzen-7-5800x-desktop", "AMD Ryzen 7 5800X 8-Core Processor", "AuthenticAMD", 25, 16,
         8, "avx2"},
        {"amd-epyc-cloud-vm", "AMD EPYC", "AuthenticAMD", 26, 8, 8, "avx512f"},
        {"raspberry-pi-4-raspberry-pi-os", "Cortex-A72", "", 0, 4, 4, "asimd"},
        {"raspberry-pi-5-debian", "Cortex-A76", "", 0, 4, 4, "asimddp"},
        {"rockchip-rk3588-debian", "Cortex-A55 + Cortex-A76", "", 0, 8, 8, "asimddp"},
        {"ampere-altra-cloud-vm", "Neoverse-N1", "", 0, 4, 4, "asimddp"},
    };
    for (const auto& c : cases) {
        const host::Processor processor = host::readProcessor(cpuinfo(c.file));
        EXPECT_EQ(processor.name, c.name) << c.file;
        EXPECT_EQ(processor.vendor, c.vendor) << c.file;
        EXPECT_EQ(processor.family, c.family) << c.file;
        EXPECT_EQ(processor.logical, c.logical) << c.file;
        EXPECT_EQ(processor.cores, c.cores) << c.file;
        EXPECT_TRUE(processor.has(c.flag)) << c.file;
    }
    EXPECT_FALSE(host::readProcessor(cpuinfo("intel-core-i7-8700-desktop")).has("avx512f"));
    EXPECT_FALSE(host::readProcessor(cpuinfo("raspberry-pi-4-raspberry-pi-os")).has("asimddp"));

    // An Arm core of a design not named here, and a text with nothing in it.
    const auto unknown = host::readProcessor(
        "processor\t: 0\nFeatures\t: fp asimd\nCPU implementer\t: 0x61\nCPU part\t: 0x022\n");
    EXPECT_EQ(unknown.name, "Arm processor");
    EXPECT_EQ(unknown.cores, 1);
    EXPECT_EQ(host::readProcessor(""), host::Processor{});
    // Older Arm kernels name the board's chip; a "model name" with nothing after it is no name.
    EXPECT_EQ(host::readProcessor("processor : 0\nBogoMIPS : 108.00\n\nHardware : BCM2835\n").name,
              "BCM2835");
    EXPECT_EQ(host::readProcessor("processor : 0\nmodel name :\n").name, "");

    const host::Processor here = host::currentProcessor();
    EXPECT_GE(here.cores, 1);
    EXPECT_GE(here.logical, here.cores);
}

TEST(ProcessorTest, CountsCoresByTheirThreadSiblings) {
    test::TempDir cpus;
    const auto processor = [&](const std::string& name, const std::string& siblings) {
        std::filesystem::create_directories(cpus / name / "topology");
        std::ofstream(cpus / name / "topology" / "thread_siblings_list") << siblings << "\n";
    };
    processor("cpu0", "0,4");
    processor("cpu4", "0,4");
    processor("cpu1", "1,5");
    processor("cpu5", "1,5");
    processor("cpu2", "2");
    std::filesystem::create_directories(cpus / "cpu3");  // offline: no topology
    std::filesystem::create_directories(cpus / "cpufreq" / "topology");
    EXPECT_EQ(host::physicalCores(cpus.path()), 3);
    EXPECT_EQ(host::physicalCores(cpus / "missing"), 0);
}

// udev's record of the firmware's memory-device table: empty slots and modules without a speed
// do not count, modules on one bus run at the slowest one's speed.
TEST(ProcessorTest, ReadsTheMemoryModulesFromUdevsRecord) {
    const std::string record =
        "S:dmi/id\nI:4821771\n"
        "E:MEMORY_ARRAY_LOCATION=System Board Or Motherboard\n"
        "E:MEMORY_ARRAY_NUM_DEVICES=4\n"
        "E:MEMORY_DEVICE_0_PRESENT=0\n"
        "E:MEMORY_DEVICE_0_LOCATOR=DIMM 0\n"
        "E:MEMORY_DEVICE_1_DATA_WIDTH=64\n"
        "E:MEMORY_DEVICE_1_SIZE=17179869184\n"
        "E:MEMORY_DEVICE_1_TYPE=DDR4\n"
        "E:MEMORY_DEVICE_1_SPEED_MTS=3600\n"
        "E:MEMORY_DEVICE_1_CONFIGURED_SPEED_MTS=3200\n"
        "E:MEMORY_DEVICE_2_PRESENT=0\n"
        "E:MEMORY_DEVICE_3_DATA_WIDTH=64\n"
        "E:MEMORY_DEVICE_3_SIZE=17179869184\n"
        "E:MEMORY_DEVICE_3_TYPE=DDR4\n"
        "E:MEMORY_DEVICE_3_SPEED_MTS=2933\n"
        "E:MEMORY_DEVICE_3_CONFIGURED_SPEED_MTS=0\n";
    EXPECT_EQ(host::readMemoryModules(record),
              (host::MemoryModules{.type = "DDR4", .speed = 2933, .modules = 2, .width = 128}));
    EXPECT_EQ(host::readMemoryModules("E:MEMORY_DEVICE_0_SIZE=8589934592\n"
                                      "E:MEMORY_DEVICE_0_TYPE=LPDDR5\n"),
              std::nullopt);
    EXPECT_EQ(host::readMemoryModules(""), std::nullopt);
    EXPECT_EQ(host::currentMemoryModules("/nonexistent/+dmi:id"), std::nullopt);
}

TEST(ProcessorTest, MeasuresMemoryCopies) {
    const auto copied = host::measureCopyBandwidth(2, std::chrono::milliseconds(50));
    ASSERT_TRUE(copied);
    EXPECT_GT(*copied, 0.1);
}

}  // namespace
}  // namespace tovin
