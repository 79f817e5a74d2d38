#include "TovinCore/Models/ComputerHardware.h"

#include <gtest/gtest.h>

#include "Support/Fixtures.h"
#include "Support/TempDir.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

host::MemoryModules modules(const char* type, int speed, int count, int width) {
    return host::MemoryModules{.type = type, .speed = speed, .modules = count, .width = width};
}

// Nothing is downloaded: the model folders live in an empty temporary home.
class ComputerHardwareTest : public ::testing::Test {
  protected:
    test::TempDir home_;
    AppPaths::Override paths_{AppPaths::underHome(home_.path())};
};

// Real /proc/cpuinfo texts with the memory as udev records it, or the copies measured where it
// does not: the name shown, the rate the engine reads weights at, its threads, and the model
// recommended. A "Core Ultra" is a laptop processor like any other; an Arm board is named by its
// cores.
TEST_F(ComputerHardwareTest, ReadsTheMachineAndChoosesForIt) {
    const struct {
        const char* cpuinfo;
        std::int64_t memory;
        std::optional<host::MemoryModules> modules;
        std::optional<double> copied;
        const char* summary;
        double bandwidth;
        std::int64_t threads;
        const char* recommended;
    } cases[] = {
        // Two DDR4-3200 modules give 51.2 GB/s, read at three quarters; three AVX-512 cores
        // reach 36 of them.
        {"intel-core-i7-1165g7-laptop", 16, modules("DDR4", 3200, 2, 128), std::nullopt,
         "11th Gen Intel Core i7-1165G7 \u00B7 16 GB", 36, 3, "granite-4.2-3b"},
        // Four modules on two channels: two channels' worth.
        {"intel-core-i7-8700-desktop", 32, modules("DDR4", 2666, 4, 256), std::nullopt,
         "Intel Core i7-8700 \u00B7 32 GB", 31.992, 5, "qwen3.5-2b"},
        {"intel-core-ultra-7-155h-laptop", 32, modules("LPDDR5", 7467, 8, 128), std::nullopt,
         "Intel Core Ultra 7 155H \u00B7 32 GB", 89.604, 15, "gpt-oss-20b"},
        {"intel-core-ultra-7-155h-laptop", 32, std::nullopt, 45.0,
         "Intel Core Ultra 7 155H \u00B7 32 GB", 45, 15, "gpt-oss-20b"},
        {"amd-ryzen-7-5800x-desktop", 64, modules("DDR4", 3200, 2, 128), std::nullopt,
         "AMD Ryzen 7 5800X \u00B7 64 GB", 38.4, 7, "qwen3.6-35b"},
        {"amd-ryzen-7-7840u-laptop", 32, modules("LPDDR5", 6400, 4, 128), std::nullopt,
         "AMD Ryzen 7 7840U \u00B7 32 GB", 76.8, 7, "gpt-oss-20b"},
        // Nothing writes quickly: the smallest that fits.
        {"amd-epyc-cloud-vm", 24, std::nullopt, 20.0, "AMD EPYC \u00B7 24 GB", 20, 7, "qwen3.5-2b"},
        {"raspberry-pi-4-raspberry-pi-os", 8, std::nullopt, 4.0, "Cortex-A72 \u00B7 8 GB", 4, 3,
         "qwen3.5-2b"},
        {"raspberry-pi-5-debian", 8, std::nullopt, 9.0, "Cortex-A76 \u00B7 8 GB", 9, 3,
         "qwen3.5-2b"},
        {"rockchip-rk3588-debian", 16, std::nullopt, 15.0, "Cortex-A55 + Cortex-A76 \u00B7 16 GB",
         15, 7, "qwen3.5-2b"},
        // Three cores with dot-product instructions read slower than the memory gives.
        {"ampere-altra-cloud-vm", 16, std::nullopt, 25.0, "Neoverse-N1 \u00B7 16 GB", 12, 3,
         "qwen3.5-2b"},
    };
    for (const auto& c : cases) {
        ComputerHardware::Reading reading;
        reading.processor = host::readProcessor(
            test::fixture(std::string("TovinPlatform/System/Fixtures/cpuinfo/") + c.cpuinfo));
        reading.memory = c.memory;
        reading.modules = c.modules;
        reading.copied = c.copied;
        const ComputerHardware hardware = ComputerHardware::from(reading);
        EXPECT_EQ(hardware.summary(), c.summary) << c.cpuinfo;
        EXPECT_NEAR(hardware.bandwidth, c.bandwidth, 0.01) << c.cpuinfo;
        EXPECT_EQ(ComputerHardware::engineThreads(hardware.cores), c.threads) << c.cpuinfo;
        EXPECT_DOUBLE_EQ(hardware.gpuMemory, ComputerHardware::gpuShare(c.memory)) << c.cpuinfo;
        EXPECT_EQ(LocalModels::recommended(hardware, LocalModels::defaults()).id, c.recommended)
            << c.cpuinfo;
    }
}

TEST_F(ComputerHardwareTest, NamesTheProcessorByItsOwnName) {
    const struct {
        const char* chip;
        const char* name;
    } cases[] = {
        {"Intel(R) Xeon(R) Gold 6248 CPU @ 2.50GHz", "Intel Xeon Gold 6248"},
        {"AMD Ryzen 9 7950X3D 16-Core Processor", "AMD Ryzen 9 7950X3D"},
        {"AMD Ryzen 7 PRO 7840U w/ Radeon 780M Graphics", "AMD Ryzen 7 PRO 7840U"},
        {"AMD Ryzen 5 5600G with Radeon Graphics", "AMD Ryzen 5 5600G"},
        {"QEMU Virtual CPU version 2.5+", "QEMU Virtual CPU version 2.5+"},
        {"  ", "processor"},
        {"", "processor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComputerHardware::shortName(c.chip), c.name) << c.chip;
    }
}

TEST_F(ComputerHardwareTest, WeighsWhatTheMachineGives) {
    // Server processors have more than two channels.
    EXPECT_NEAR(*ComputerHardware::modulesPeak(modules("DDR4", 3200, 8, 512), "AMD EPYC 7313"),
                204.8, 1e-9);
    EXPECT_NEAR(*ComputerHardware::modulesPeak(modules("DDR5", 5600, 4, 256), "AMD Ryzen 9"), 89.6,
                1e-9);
    EXPECT_FALSE(ComputerHardware::modulesPeak(modules("DDR4", 0, 2, 128), "AMD Ryzen 9"));

    // Nothing said and nothing measured: a typical computer, with one core at the least.
    ComputerHardware::Reading bare;
    bare.memory = 8;
    const ComputerHardware unknown = ComputerHardware::from(bare);
    EXPECT_EQ(unknown.cores, 1);
    EXPECT_EQ(ComputerHardware::engineThreads(unknown.cores), 1);
    EXPECT_DOUBLE_EQ(unknown.bandwidth, 1.0);  // one core without known vector instructions
    EXPECT_EQ(unknown.summary(), "processor \u00B7 8 GB");
    EXPECT_EQ(ComputerHardware("Test", 16).bandwidth, ComputerHardware::typicalBandwidth);
    EXPECT_EQ(ComputerHardware::engineThreads(0), 1);
    EXPECT_EQ(ComputerHardware::engineThreads(16), 15);
}

// A figure taken while other programs held the machine makes no model slow and is measured again
// at the first quieter start; from then on the quiet figure decides and is kept. A record from
// before loads were kept reads as busy: used, and measured again once a load can be read.
TEST_F(ComputerHardwareTest, MeasuresTheMemoryAgainWhenAStartIsQuieter) {
    ComputerHardware::Reading machine;
    machine.processor = host::readProcessor(
        test::fixture("TovinPlatform/System/Fixtures/cpuinfo/intel-core-ultra-7-155h-laptop"));
    machine.memory = 32;
    const LocalModel model = *LocalModels::named("qwen3.5-2b");
    const std::filesystem::path record = home_ / ".cache" / "Tovin" / "hardware.json";
    int measured = 0;
    const auto start = [&](std::optional<double> load, double copies) {
        return ComputerHardware::measure(machine, {.load = [load] { return load; },
                                                   .copies =
                                                       [&measured, copies] {
                                                           ++measured;
                                                           return std::optional<double>(copies);
                                                       }});
    };

    for (const double quietCopies : {4.0, 60.0}) {
        std::filesystem::remove(record);
        measured = 0;
        // The first start at load 8 per processor copies at 4 GB/s: not the memory's speed.
        EXPECT_TRUE(LocalModels::fit(model, start(8.0, 4.0)).isQuick());
        EXPECT_FALSE(ComputerHardware::storedCopies(machine.processor, 32)->quiet());
        // As busy or busier, or a load that can't be read: the record stands.
        start(9.0, 50.0);
        start(std::nullopt, 50.0);
        EXPECT_EQ(measured, 1);
        // A quiet start measures again; its figure decides, and is kept for good.
        const ComputerHardware quiet = start(0.05, quietCopies);
        EXPECT_EQ(measured, 2);
        EXPECT_DOUBLE_EQ(quiet.bandwidth, quietCopies);
        EXPECT_EQ(LocalModels::fit(model, quiet).isQuick(), quietCopies == 60.0) << quietCopies;
        EXPECT_EQ(start(0.0, 90.0), quiet);
        EXPECT_EQ(measured, 2);
        EXPECT_TRUE(ComputerHardware::storedCopies(machine.processor, 32)->quiet());
    }

    // An older record, without the load it was taken at.
    files::writeAtomically(record, dumpJson(Json{{"key",
                                                  {{"processor", machine.processor.name},
                                                   {"cores", machine.processor.cores},
                                                   {"memory", 32},
                                                   {"rounds", 3}}},
                                                 {"copied", 4.0}}));
    measured = 0;
    EXPECT_TRUE(LocalModels::fit(model, start(std::nullopt, 4.0)).isQuick());
    EXPECT_EQ(measured, 0);
    EXPECT_FALSE(LocalModels::fit(model, start(0.1, 4.0)).isQuick());
    EXPECT_EQ(measured, 1);
}

// Read once per process; the copies measured are kept in the cache folder for the next start.
TEST_F(ComputerHardwareTest, ReadsThisComputerOnce) {
    const ComputerHardware& current = ComputerHardware::current();
    EXPECT_EQ(&current, &ComputerHardware::current());
    EXPECT_EQ(current.summary().find("Apple"), std::string::npos);
    EXPECT_GT(current.memory, 0);
    EXPECT_GE(current.cores, 1);
    EXPECT_GT(current.bandwidth, 0);
    EXPECT_DOUBLE_EQ(current.gpuMemory, ComputerHardware::gpuShare(current.memory));
    EXPECT_EQ(LocalModels::memory(), current.memory);
    if (!host::currentMemoryModules()) {
        EXPECT_TRUE(std::filesystem::exists(home_ / ".cache" / "Tovin" / "hardware.json"));
    }
}

}  // namespace
}  // namespace tovin
