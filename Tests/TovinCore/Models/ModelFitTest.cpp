#include <gtest/gtest.h>

#include <fstream>

#include "Support/TempDir.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

const LocalModel& row(std::string_view id) {
    for (const auto& entry : LocalModels::defaults()) {
        if (entry.id == id) {
            return entry;
        }
    }
    throw std::out_of_range(std::string(id));
}

std::vector<std::string> fitIds(const std::vector<LocalModel>& models) {
    std::vector<std::string> out;
    for (const auto& m : models) {
        out.push_back(m.id);
    }
    return out;
}

// A computer that reads weights at 68 GB/s with 16 GB.
const ComputerHardware m1(std::string("Test processor"), 16, 68.0);

// Nothing is downloaded in these tests: the model folders live in an empty temporary home.
class ModelFitTest : public ::testing::Test {
  protected:
    test::TempDir home_;
    AppPaths::Override paths_{AppPaths::underHome(home_.path())};
};

TEST_F(ModelFitTest, DescribesTheHardware) {
    EXPECT_DOUBLE_EQ(m1.bandwidth, 68);
    EXPECT_NEAR(m1.gpuMemory, 10.72, 1e-9);
    EXPECT_NEAR(m1.assistantBudget(), 10.22, 1e-9);
    EXPECT_EQ(m1.summary(), "Test processor \u00B7 16 GB");
    EXPECT_EQ(ComputerHardware("Test processor", 36, 150.0, 36 * 0.78),
              ComputerHardware("Test processor", 36, 150.0));
    EXPECT_NE(ComputerHardware("Test processor", 36, 150.0, 20.0),
              ComputerHardware("Test processor", 36, 150.0));
    EXPECT_NEAR(ComputerHardware::gpuShare(23), 15.41, 1e-9);
    EXPECT_NEAR(ComputerHardware::gpuShare(24), 18.72, 1e-9);
}

TEST_F(ModelFitTest, WeighsEntriesOnAnM1With16GB) {
    const struct {
        const char* id;
        AssistantFit fit;
        MemoryFit memory;
    } cases[] = {
        {"qwen3.5-4b", AssistantFit::Quick{68 * 0.6 / (4.0 * 0.56)}, MemoryFit::roomy},
        {"qwen3.5-9b", AssistantFit::Slow{68 * 0.6 / (9.0 * 0.56)}, MemoryFit::roomy},
        {"bonsai-27b", AssistantFit::Slow{68 * 0.6 / (27.0 * 0.56)}, MemoryFit::tight},
        {"gpt-oss-20b", AssistantFit::TooBig{24}, MemoryFit::tooBig},
        {"qwen3.6-35b", AssistantFit::TooBig{32}, MemoryFit::tooBig},
        {"qwen3.5-122b", AssistantFit::TooBig{96}, MemoryFit::tooBig},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalModels::fit(row(c.id), m1), c.fit) << c.id;
        EXPECT_EQ(LocalModels::memory(row(c.id), m1), c.memory) << c.id;
        EXPECT_EQ(LocalModels::fits(row(c.id), m1), c.fit.fits()) << c.id;
    }
    const auto quick =
        std::get<AssistantFit::Quick>(LocalModels::fit(row("qwen3.5-4b"), m1).value());
    EXPECT_NEAR(quick.wordsPerSecond, 18.2, 0.05);

    // The edges: a need of exactly the budget fits, exactly 12 words a second is quick, and a
    // tiny weight size counts as 0.1 GB.
    LocalModel edge;
    edge.size = 6.3;  // needs exactly 8 GB
    EXPECT_TRUE(LocalModels::fits(edge, ComputerHardware("Test processor", 16, 68.0, 8.5)));
    EXPECT_FALSE(LocalModels::fits(edge, ComputerHardware("Test processor", 16, 68.0, 8.49)));
    edge.size = 1.0;
    EXPECT_TRUE(LocalModels::fit(edge, ComputerHardware("Test processor", 16, 20.0)).isQuick());
    EXPECT_FALSE(LocalModels::fit(edge, ComputerHardware("Test processor", 16, 19.9)).isQuick());
    edge.active = 0.05;
    EXPECT_EQ(LocalModels::fit(edge, m1), AssistantFit(AssistantFit::Quick{68 * 0.6 / 0.1}));
    edge.active.reset();
    edge.size = 0.05;
    EXPECT_EQ(LocalModels::fit(edge, m1), AssistantFit(AssistantFit::Quick{68 * 0.6 / 0.1}));
    edge.size = 600;
    EXPECT_EQ(LocalModels::fit(edge, m1), AssistantFit(AssistantFit::TooBig{512}));
}

TEST_F(ModelFitTest, SuggestsAContextWindow) {
    EXPECT_EQ(LocalModels::suggestedContext(row("qwen3.5-4b"), m1), 32768);
    EXPECT_EQ(LocalModels::suggestedContext(row("qwen3.5-9b"), m1), 16384);
    EXPECT_EQ(LocalModels::suggestedContext(row("bonsai-27b"), m1), 8192);
    EXPECT_EQ(LocalModels::suggestedContext(row("qwen3.5-122b"), m1), 4096);
    // Never more than the model's own window; one that is not downloaded reads as 32768.
    const ComputerHardware big("Test processor", 192, 800.0);
    EXPECT_EQ(LocalModels::suggestedContext(row("qwen3.5-2b"), big), 65536);
    EXPECT_EQ(LocalModels::suggestedContext(row("granite-4.2-3b"), big), 32768);
}

TEST_F(ModelFitTest, RecommendsOneModel) {
    const struct {
        ComputerHardware hardware;
        const char* id;
    } cases[] = {
        {m1, "qwen3.5-4b"},
        {ComputerHardware("Test processor", 8, 68.0), "granite-4.2-3b"},
        {ComputerHardware("Test processor", 16, 120.0), "qwen3.5-9b"},
        {ComputerHardware("Test processor", 24, 273.0), "gpt-oss-20b"},
        {ComputerHardware("Test processor", 192, 800.0), "qwen3.5-122b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalModels::recommended(c.hardware, LocalModels::defaults()).id, c.id)
            << c.hardware.summary();
    }
    // Nothing fits: the first ranked entry; nothing at all: the first built-in row.
    std::vector<LocalModel> huge = {row("gemma-4-26b"), row("gpt-oss-120b"), row("qwen3.5-122b")};
    EXPECT_EQ(LocalModels::recommended(m1, huge).id, "gpt-oss-120b");
    EXPECT_EQ(LocalModels::recommended(m1, {}).id, "qwen3.5-2b");
}

TEST_F(ModelFitTest, OffersOneChoicePerFamily) {
    EXPECT_EQ(fitIds(LocalModels::choices(m1, LocalModels::defaults())),
              (std::vector<std::string>{"qwen3.5-4b", "qwen3.5-2b", "granite-4.2-3b",
                                        "qwen3-4b-2507", "qwen3.5-9b", "bonsai-27b", "gpt-oss-20b",
                                        "gemma-4-26b", "qwen3.8-27b", "qwen3.6-35b",
                                        "qwen3-next-80b", "gpt-oss-120b", "qwen3.5-122b"}));

    LocalModel variant = row("qwen3.5-9b");
    variant.id = "qwen3.5-9b-8bit";
    variant.repo = "someone/Qwen3.5-9B-GGUF-Q8";
    variant.file = "Qwen3.5-9B-Q8_0.gguf";
    variant.rank.reset();
    const std::vector<LocalModel> list = {row("qwen3.5-9b"), variant};
    // Neither downloaded, both fit: the ranked one.
    EXPECT_EQ(fitIds(LocalModels::choices(m1, list)), std::vector<std::string>{"qwen3.5-9b"});
    // The kept id wins its family.
    EXPECT_EQ(fitIds(LocalModels::choices(m1, list, "qwen3.5-9b-8bit")),
              std::vector<std::string>{"qwen3.5-9b-8bit"});
    // A downloaded variant wins over the ranked one.
    const auto place = variant.location();
    std::filesystem::create_directories(place);
    std::ofstream(place / *variant.file) << "GGUF";
    EXPECT_EQ(fitIds(LocalModels::choices(m1, list)), std::vector<std::string>{"qwen3.5-9b-8bit"});
}

TEST_F(ModelFitTest, ReplacesAModelTheCatalogueNoLongerHas) {
    const auto& list = LocalModels::defaults();
    EXPECT_EQ(LocalModels::replacement("bonsai-27b", m1, list).id, "bonsai-27b");
    EXPECT_EQ(LocalModels::replacement("qwen3.5-9b-4bit", m1, list).id, "qwen3.5-9b");
    EXPECT_EQ(LocalModels::replacement("unheard-of", m1, list).id, "qwen3.5-4b");
}

TEST(AssistantProblemTest, CarriesItsSentence) {
    const AssistantProblem problem("Add the server\u2019s address in Settings \u203A Assistant.");
    EXPECT_EQ(problem.message(), "Add the server\u2019s address in Settings \u203A Assistant.");
    EXPECT_EQ(problem, AssistantProblem(problem.message()));
    EXPECT_FALSE(problem == AssistantProblem("Other"));
    const Error& asError = problem;
    EXPECT_STREQ(asError.what(), problem.message().c_str());
}

}  // namespace
}  // namespace tovin
