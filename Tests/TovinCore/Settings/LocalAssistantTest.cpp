#include "TovinCore/Settings/LocalAssistant.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "Support/TempDir.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Settings/MemorySettings.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

using App = LocalAssistant::App;

LocalModel entry(std::string id, std::optional<std::int64_t> rank, double size = 2.0) {
    LocalModel model;
    model.id = id;
    model.name = id;
    model.repo = "someone/" + id;
    model.size = size;
    model.memory = 8;
    model.active = 2.0;
    model.rank = rank;
    return model;
}

void markDownloaded(const LocalModel& model) {
    std::filesystem::create_directories(model.location());
    std::ofstream(model.location() / "config.json") << "{}";
}

class LocalAssistantTest : public ::testing::Test {
  protected:
    test::TempDir home_;
    AppPaths::Override paths_{AppPaths::underHome(home_.path())};
    const ComputerHardware m1_{"Test processor", 16, 68.0};
};

TEST_F(LocalAssistantTest, DecodingFillsTheAppsOwnValues) {
    const auto ollama = decodeJsonText<LocalAssistant>(R"({"app": "ollama"})");
    EXPECT_EQ(ollama, LocalAssistant::make(App::ollama));
    EXPECT_EQ(ollama.address, "http://127.0.0.1:11434");
    EXPECT_EQ(ollama.name, "qwen3.5:9b");
    EXPECT_TRUE(ollama.contexts.empty());
    const auto other = decodeJsonText<LocalAssistant>(R"({"app": "other", "name": null})");
    EXPECT_EQ(other.address, "http://127.0.0.1:8000");
    EXPECT_EQ(other.name, "");

    LocalAssistant full = LocalAssistant::make(App::lmStudio, "http://h:1", "m");
    full.contexts["m"] = 8192;
    EXPECT_EQ(decodeJson<LocalAssistant>(encodeJson(full)), full);
    EXPECT_EQ(encodeJson(full),
              nlohmann::json::parse(
                  R"({"app":"lmStudio","address":"http://h:1","name":"m","contexts":{"m":8192}})"));

    // An app that earlier versions stored as mlx-lm on port 8080 reads as llama.cpp's server,
    // with the person's address and model, and is stored under its old name again.
    const auto stored = decodeJsonText<LocalAssistant>(
        R"({"app":"mlxLM","address":"http://127.0.0.1:8080","name":"mlx-community/Qwen3.5-9B-4bit","contexts":{}})");
    EXPECT_EQ(stored.app, App::llamaCpp);
    EXPECT_EQ(stored.address, "http://127.0.0.1:8080");
    EXPECT_EQ(stored.name, "mlx-community/Qwen3.5-9B-4bit");
    EXPECT_EQ(encodeJson(stored)["app"], "mlxLM");
    EXPECT_EQ(decodeJsonText<LocalAssistant>(R"({"app":"mlxLM"})").address,
              "http://127.0.0.1:8080");
    EXPECT_EQ(encodeJson(LocalAssistant::make(App::vllm))["app"], "vllm");

    for (const char* bad :
         {R"({"address": "x", "name": "y", "contexts": {}})", R"({"app": null})",
          R"({"app": "LM Studio"})", R"({"app": 1})",
          R"({"app": "ollama", "contexts": {"m": 1.5}})", R"({"app": "ollama", "address": 3})"}) {
        EXPECT_THROW(decodeJsonText<LocalAssistant>(bad), DecodingError) << bad;
    }
}

// The limit of one answer of Tovin's own engine, as the person set it: kept beside the other
// keys, absent from older settings (the usual 20 minutes), held to what Settings offers.
TEST_F(LocalAssistantTest, CallLimitAsSet) {
    using std::chrono::minutes;
    const struct {
        const char* stored;
        minutes limit;
    } cases[] = {
        {R"({"app":"tovin"})", minutes(20)},
        {R"({"app":"tovin","callMinutes":5})", minutes(5)},
        {R"({"app":"tovin","callMinutes":0})", minutes(5)},
        {R"({"app":"tovin","callMinutes":-3})", minutes(5)},
        {R"({"app":"tovin","callMinutes":100000})", minutes(120)},
    };
    for (const auto& c : cases) {
        const auto local = decodeJsonText<LocalAssistant>(c.stored);
        EXPECT_EQ(local.callLimit(), c.limit) << c.stored;
        EXPECT_EQ(decodeJson<LocalAssistant>(encodeJson(local)), local) << c.stored;
    }
    EXPECT_FALSE(encodeJson(LocalAssistant::make(App::tovin)).contains("callMinutes"));
    EXPECT_THROW(decodeJsonText<LocalAssistant>(R"({"app":"tovin","callMinutes":"ten"})"),
                 DecodingError);
}

TEST_F(LocalAssistantTest, TheAppsOwnTexts) {
    EXPECT_EQ(LocalAssistant::appLabel(App::llamaCpp), "llama.cpp");
    EXPECT_EQ(LocalAssistant::appLabel(App::vllm), "vLLM");
    EXPECT_EQ(LocalAssistant::appAddress(App::tovin), "");
    EXPECT_EQ(LocalAssistant::appSuggestion(App::lmStudio), "qwen/qwen3.5-9b");
    EXPECT_EQ(LocalAssistant::appHowToGet(App::ollama), "In a terminal: ollama pull qwen3.5:9b");
    // Only apps that run on Linux are offered.
    for (const App app : LocalAssistant::allApps) {
        for (const auto text : {LocalAssistant::appLabel(app), LocalAssistant::appHowToGet(app)}) {
            EXPECT_EQ(text.find("mlx"), std::string_view::npos) << text;
            EXPECT_EQ(text.find("Terminal"), std::string_view::npos) << text;
        }
        EXPECT_EQ(LocalAssistant::make(app).name.find("mlx-community"), std::string::npos);
    }
    EXPECT_EQ(LocalAssistant::others.front(), App::ollama);
}

TEST_F(LocalAssistantTest, SuggestsTheBestDownloadedQuickModel) {
    const std::vector<LocalModel> list = {entry("a", 3), entry("b", 5), entry("c", 5),
                                          entry("unranked", std::nullopt), entry("slow", 9, 9.0)};
    const auto suggested = [&] { return LocalAssistant::builtInSuggestion(list, m1_); };
    EXPECT_EQ(suggested(), LocalModels::recommended(m1_, list).id);
    markDownloaded(list[3]);
    EXPECT_EQ(suggested(), "unranked");
    markDownloaded(list[0]);
    EXPECT_EQ(suggested(), "a");  // any rank beats none
    markDownloaded(list[2]);
    markDownloaded(list[1]);
    EXPECT_EQ(suggested(), "b");  // equal ranks: the earlier one
    LocalModel slow = list[4];
    slow.active = 27.0;
    markDownloaded(slow);  // downloaded but slow here: not suggested
    EXPECT_EQ(suggested(), "b");

    // With nothing downloaded, Tovin's own engine suggests the recommendation of the catalogue
    // for the machine as known without measuring it (the defaults are made on the way to the
    // first window).
    LocalModels::reload();
    const ComputerHardware machine = ComputerHardware::known();
    EXPECT_EQ(decodeJsonText<LocalAssistant>(R"({"app": "tovin"})").name,
              LocalModels::recommended(machine, LocalModels::all()).id);
}

// The built-in table on an 8-core, 24 GB computer: before its memory is measured it counts as a
// typical one (Granite and Qwen3.5 2B write quickly, Granite ranks higher); measured at 10 GB/s
// nothing is quick and the smallest model is suggested. The choice made before follows the
// measurement while it is still that choice, so what is marked, recommended and offered agree.
TEST_F(LocalAssistantTest, AFirstChoiceFollowsTheMeasuredComputer) {
    const std::vector<LocalModel>& table = LocalModels::defaults();
    const ComputerHardware typical("AMD EPYC", 24);
    const ComputerHardware measured("AMD EPYC", 24, 10.0);
    const std::string first = LocalAssistant::builtInSuggestion(table, typical);
    EXPECT_EQ(first, "granite-4.2-3b");
    const std::string now = LocalAssistant::builtInSuggestion(table, measured);
    EXPECT_EQ(now, LocalModels::recommended(measured, table).id);
    EXPECT_EQ(now, "qwen3.5-2b");

    LocalAssistant local = LocalAssistant::make(App::tovin, std::nullopt, first);
    EXPECT_EQ(LocalAssistant::measuredChoice(local, first, table, measured), now);
    EXPECT_EQ(LocalAssistant::measuredChoice(local, first, table, typical), std::nullopt);
    // The person's own choice, or another app, stays.
    local.name = "qwen3.5-9b";
    EXPECT_EQ(LocalAssistant::measuredChoice(local, first, table, measured), std::nullopt);
    EXPECT_EQ(
        LocalAssistant::measuredChoice(LocalAssistant::make(App::ollama), first, table, measured),
        std::nullopt);
}

TEST_F(LocalAssistantTest, ContextWindowAndBuiltInModel) {
    LocalModel model = entry("m", 1, 2.0);
    model.context = 131072;
    LocalAssistant assistant = LocalAssistant::make(App::tovin, std::nullopt, "m");
    EXPECT_EQ(assistant.context(model, m1_), LocalModels::suggestedContext(model, m1_));
    assistant.contexts["m"] = 1024;
    EXPECT_EQ(assistant.context(model, m1_), 2048);
    assistant.contexts["m"] = 500000;
    EXPECT_EQ(assistant.context(model, m1_), 131072);
    model.context = 1000;
    EXPECT_EQ(assistant.context(model, m1_), 1000);

    LocalModels::reload();
    assistant.name = "qwen3.5-9b";
    EXPECT_EQ(assistant.builtIn()->id, "qwen3.5-9b");
    assistant.name = "not-in-catalogue";
    EXPECT_EQ(assistant.builtIn(), std::nullopt);
    EXPECT_EQ(LocalAssistant::make(App::ollama, std::nullopt, "qwen3.5-9b").builtIn(),
              std::nullopt);
}

TEST(MemorySettingsTest, ReadsMissingKeysAsDefaults) {
    EXPECT_EQ(decodeJsonText<MemorySettings>("{}"), MemorySettings{});
    EXPECT_EQ(decodeJsonText<MemorySettings>(R"({"enabled": null, "place": null})"),
              MemorySettings{});
    const MemorySettings qdrant{false, MemorySettings::Place::qdrant, "http://q:6333"};
    EXPECT_EQ(decodeJson<MemorySettings>(encodeJson(qdrant)), qdrant);
    EXPECT_EQ(
        encodeJson(qdrant),
        nlohmann::json::parse(R"({"enabled":false,"place":"qdrant","server":"http://q:6333"})"));
    for (const char* bad : {R"({"place": "cloud"})", R"({"enabled": "yes"})", R"({"server": 1})"}) {
        EXPECT_THROW(decodeJsonText<MemorySettings>(bad), DecodingError) << bad;
    }
}

}  // namespace
}  // namespace tovin
