#include "TovinApp/ComputerUsage/ComputerUsage.h"

#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QPushButton>

#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"
#include "TovinApp/ComputerUsage/ThisComputerModel.h"
#include "TovinApp/ComputerUsage/ThisComputerSection.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// A root folder with the kernel's files as a test writes them.
class KernelFiles {
  public:
    void write(const fs::path& name, const std::string& content) const {
        fs::create_directories((root_ / name).parent_path());
        std::ofstream(root_ / name) << content;
    }
    void meminfo(std::uint64_t totalKB, std::uint64_t availableKB) const {
        write("proc/meminfo", "MemTotal:       " + std::to_string(totalKB) +
                                  " kB\nMemFree:          100 kB\nMemAvailable:   " +
                                  std::to_string(availableKB) + " kB\n");
    }
    // user nice system idle iowait irq softirq steal guest guest_nice
    void stat(const std::string& cpu) const {
        write("proc/stat", "cpu  " + cpu + "\ncpu0 1 1 1 1 1 1 1 1 0 0\nintr 5\n");
    }
    const fs::path& root() const { return root_.path(); }

  private:
    test::TempDir root_;
};

TEST(ComputerUsageTest, ReadsTheKernelsFilesUnderItsRoot) {
    KernelFiles files;
    EXPECT_EQ(ComputerUsage::readMemory(files.root()), (ComputerUsage::Memory{0, 0}));
    EXPECT_EQ(ComputerUsage::readTicks(files.root()), std::nullopt);
    EXPECT_EQ(ComputerUsage::readGraphics(files.root()), std::nullopt);

    files.meminfo(16'000'000, 6'000'000);
    EXPECT_EQ(ComputerUsage::readMemory(files.root()),
              (ComputerUsage::Memory{10'000'000ull * 1024, 16'000'000ull * 1024}));
    files.write("proc/meminfo", "MemTotal:       1024 kB\n");
    EXPECT_EQ(ComputerUsage::readMemory(files.root()), (ComputerUsage::Memory{0, 1024 * 1024}));

    // busy = user + nice + system + irq + softirq + steal; total adds idle and iowait; guests
    // are already in user.
    files.stat("100 20 30 400 50 6 7 8 90 9");
    EXPECT_EQ(ComputerUsage::readTicks(files.root()), (ComputerUsage::Ticks{171, 621}));
    files.stat("100 20 30");
    EXPECT_EQ(ComputerUsage::readTicks(files.root()), std::nullopt);

    // The first card, in number order, that tells its load; connectors are no cards.
    files.write("sys/class/drm/card0-DP-1/status", "connected\n");
    files.write("sys/class/drm/card0/device/vendor", "0x8086\n");
    EXPECT_EQ(ComputerUsage::readGraphics(files.root()), std::nullopt);
    files.write("sys/class/drm/card10/device/gpu_busy_percent", "90\n");
    files.write("sys/class/drm/card2/device/gpu_busy_percent", "37\n");
    EXPECT_DOUBLE_EQ(*ComputerUsage::readGraphics(files.root()), 0.37);
    files.write("sys/class/drm/card2/device/gpu_busy_percent", "140\n");
    EXPECT_DOUBLE_EQ(*ComputerUsage::readGraphics(files.root()), 1.0);
}

TEST(ComputerUsageTest, TheProcessorShareNeedsTwoSamplesThatMovedForward) {
    using Ticks = ComputerUsage::Ticks;
    struct Case {
        std::optional<Ticks> from;
        std::optional<Ticks> to;
        std::optional<double> share;
    };
    const std::vector<Case> cases{
        {std::nullopt, Ticks{10, 100}, std::nullopt},
        {Ticks{10, 100}, std::nullopt, std::nullopt},
        {Ticks{10, 100}, Ticks{10, 100}, std::nullopt},
        {Ticks{50, 100}, Ticks{40, 200}, std::nullopt},  // a busy counter that went back
        {Ticks{10, 100}, Ticks{35, 200}, 0.25},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputerUsage::processorShare(c.from, c.to), c.share);
    }
}

TEST(ComputerUsageTest, TheRowsTintTheBarAndOfferTheUnloadOnlyWhenNothingRuns) {
    struct Case {
        const char* name;
        ComputerUsage usage;
        bool busy;
        double fraction;
        bool nearlyFull;
    };
    const std::uint64_t gb = 1ull << 30;
    const std::vector<Case> cases{
        {"nine tenths is the accent",
         {.memoryUsed = 9 * gb, .memoryTotal = 10 * gb},
         false,
         0.9,
         false},
        {"just above is needs-you",
         {.memoryUsed = 9 * gb + 1, .memoryTotal = 10 * gb},
         false,
         0.9,
         true},
        {"above all of it is a full bar",
         {.memoryUsed = 11 * gb, .memoryTotal = 10 * gb},
         false,
         1.0,
         true},
        {"no total, an empty bar", {.memoryUsed = 5, .memoryTotal = 0}, false, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThisComputerModel::Rows rows = ThisComputerModel::rows(c.usage, c.busy);
        EXPECT_NEAR(rows.fraction, c.fraction, 1e-9);
        EXPECT_EQ(rows.nearlyFull, c.nearlyFull);
        EXPECT_FALSE(rows.graphics || rows.processor || rows.assistant);
    }
    EXPECT_TRUE(ThisComputerModel::rows(std::nullopt, false).checking);

    ComputerUsage usage{.memoryUsed = 6 * gb + gb / 2,
                        .memoryTotal = 16 * gb,
                        .graphics = 0.374,
                        .processor = 0.12,
                        .assistant = 2 * gb + gb / 10};
    ThisComputerModel::Rows rows = ThisComputerModel::rows(usage, false);
    EXPECT_EQ(rows.memory, "6.5 GB of 16 GB");
    EXPECT_EQ(rows.graphics, "37%");
    EXPECT_EQ(rows.processor, "12%");
    EXPECT_EQ(rows.assistant, "2.1 GB");
    EXPECT_TRUE(rows.canFree);
    EXPECT_EQ(rows.freeHelp,
              "Stops the assistant on this computer; it starts again with the next task");
    rows = ThisComputerModel::rows(usage, true);
    EXPECT_FALSE(rows.canFree);
    EXPECT_EQ(rows.freeHelp, "Available when no task is running");
}

TEST(ComputerUsageTest, BytesAreCountedAsMemoryIs) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "Zero KB"},
        {1, "1 byte"},
        {512, "512 bytes"},
        {1536, "2 KB"},
        {1572864, "1.5 MB"},
        {17179869184ull, "16 GB"},
        {16804000000ull, "15.65 GB"},
    };
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(ThisComputerModel::bytes(count), text) << count;
    }
}

class ThisComputerSamplingTest : public ::testing::Test {
  protected:
    ThisComputerModel::Services services() {
        ThisComputerModel::Services made;
        made.main = main;
        made.worker = [](std::function<void()> job) { job(); };
        made.root = files.root();
        made.assistantMemory = [this] { return engine; };
        made.freeAssistant = [this] {
            ++stops;
            engine.reset();
        };
        return made;
    }

    KernelFiles files;
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::optional<std::uint64_t> engine = 3ull << 30;
    int stops = 0;
};

TEST_F(ThisComputerSamplingTest, SamplesEveryThreeSecondsWhileShownAndComparesWithTheLastSample) {
    files.meminfo(16'000'000, 6'000'000);
    files.stat("100 0 0 900 0 0 0 0 0 0");
    ThisComputerModel model(services());
    EXPECT_TRUE(model.rows().checking);
    model.start();
    main->runReady();
    ASSERT_TRUE(model.usage());
    // The first sample has nothing to compare with; no card tells a load.
    EXPECT_EQ(model.usage()->processor, std::nullopt);
    EXPECT_EQ(model.usage()->graphics, std::nullopt);
    EXPECT_EQ(model.usage()->assistant, 3ull << 30);

    files.stat("150 0 0 950 0 0 0 0 0 0");
    main->advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(model.usage()->processor, std::nullopt);
    main->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(model.usage()->processor, 0.5);

    // Hidden: the wait for the next sample ends and nothing more is read.
    model.stop();
    files.stat("300 0 0 950 0 0 0 0 0 0");
    main->advance(std::chrono::seconds(10));
    EXPECT_EQ(model.usage()->processor, 0.5);
    EXPECT_EQ(main->delayedCount(), 0u);

    model.freeMemory();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(model.usage()->assistant, std::nullopt);
}

TEST_F(ThisComputerSamplingTest, TheSectionShowsTheRowsTheSampleHas) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    files.meminfo(16'000'000, 1'000'000);
    files.stat("100 0 0 900 0 0 0 0 0 0");
    ThisComputerSection section(services());
    section.setBusy(true);
    EXPECT_EQ(section.value("Memory"), "");
    section.show();
    main->runReady();
    EXPECT_FALSE(section.value("Memory").isEmpty());
    EXPECT_EQ(section.value("Processor"), "");
    EXPECT_EQ(section.value("Graphics"), "");
    EXPECT_EQ(section.value("Assistant"), "3 GB");
    EXPECT_FALSE(section.freeButton()->isEnabled());
    EXPECT_EQ(section.freeButton()->toolTip(), "Available when no task is running");
    section.setBusy(false);
    EXPECT_TRUE(section.freeButton()->isEnabled());
    section.freeButton()->click();
    EXPECT_EQ(section.value("Assistant"), "");
    EXPECT_TRUE(section.freeButton()->isHidden());
    section.hide();
    EXPECT_FALSE(section.model().sampling());
}

}  // namespace
}  // namespace tovin
