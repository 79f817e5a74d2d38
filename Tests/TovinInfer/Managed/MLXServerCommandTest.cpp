#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/TempDir.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinInfer/Managed/MLXRuntime.h"
#include "TovinInfer/Managed/MLXServer.h"
#include "TovinInfer/Models/VelmoCatalog.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Arguments = std::vector<std::string>;

void writeModelConfig(const fs::path& model, const std::string& type) {
    fs::create_directories(model);
    std::ofstream(model / "config.json") << Json{{"model_type", type}}.dump();
}

VelmoCatalog commandCatalog(const Json& aliases) {
    return VelmoCatalog{VelmoCatalog::parse(aliases, Json::object())};
}

TEST(MLXServerCommand, BothArgumentListsExactly) {
    const fs::path model = LocalModel::storage("owner/Qwen3-8B", LocalModel::folder());
    writeModelConfig(model, "llama");
    const auto catalog = commandCatalog({{"q",
                                          {{"hf_path", "owner/qwen3-8b"},
                                           {"tool_call_parser", "hermes"},
                                           {"reasoning_parser", "qwen3"},
                                           {"is_hybrid", true},
                                           {"mtp_draft_model", "owner/Draft"}}}});
    EXPECT_EQ(MLXServer::arguments(model, MLXServer::Kind::assistant, 4321, 32, 3000, catalog),
              (Arguments{"serve",
                         "owner/Qwen3-8B",
                         "--host",
                         "127.0.0.1",
                         "--port",
                         "4321",
                         "--served-model-name",
                         "tovin",
                         "--no-mllm",
                         "--resident-memory-limit-gb",
                         "25",
                         "--cache-memory-mb",
                         "600",
                         "--no-telemetry",
                         "--no-banner",
                         "--enable-auto-tool-choice",
                         "--tool-call-parser",
                         "hermes",
                         "--reasoning-parser",
                         "qwen3",
                         "--hybrid-cache-entries",
                         "16",
                         "--no-spec-decode"}));
    EXPECT_EQ(MLXServer::arguments(model, MLXServer::Kind::devareRuv, 4321, 32, 3000, catalog),
              (Arguments{"system-one", model.string(), "--host", "127.0.0.1", "--port", "4321",
                         "--no-telemetry", "--no-banner"}));
    // Outside the hub's layout the folder itself is served.
    EXPECT_EQ(MLXServer::arguments("/srv/my model", MLXServer::Kind::assistant, 1, 8, std::nullopt,
                                   std::nullopt)[1],
              "/srv/my model");
}

TEST(MLXServerCommand, MemoryAndCacheBudgets) {
    for (const auto& [memory, limit] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {4, 4}, {8, 6}, {16, 12}, {24, 19}, {32, 25}, {64, 51}}) {
        EXPECT_EQ(MLXServer::memoryLimit(memory), limit) << memory;
    }
    struct Case {
        std::int64_t memory;
        std::optional<std::int64_t> available;
        std::int64_t budget;
    };
    for (const auto& c : std::vector<Case>{{8, std::nullopt, 1024},
                                           {64, std::nullopt, 4096},
                                           {64, 1000, 512},
                                           {8, 1000, 512},
                                           {16, 3000, 600},
                                           {16, 100000, 1310}}) {
        EXPECT_EQ(MLXServer::cacheLimit(c.memory, c.available), c.budget) << c.memory;
    }
}

TEST(MLXServerCommand, ParsersByCatalogueOrModelType) {
    const std::vector<std::pair<std::optional<std::string>, Arguments>> byType{
        {std::nullopt, {}},
        {"qwen3_moe",
         {"--enable-auto-tool-choice", "--tool-call-parser", "hermes", "--reasoning-parser",
          "qwen3"}},
        {"ministral3", {"--enable-auto-tool-choice", "--tool-call-parser", "mistral"}},
        {"mistral", {"--enable-auto-tool-choice", "--tool-call-parser", "mistral"}},
        {"Qwen3", {}},
        {"llama", {}},
    };
    for (const auto& [type, expected] : byType) {
        EXPECT_EQ(MLXServer::parsers(type), expected) << type.value_or("none");
    }

    test::TempDir root;
    const fs::path model = root / "owner--name";  // outside the layout: looked up as owner/name
    writeModelConfig(model, "qwen3");
    const auto withParser =
        commandCatalog({{"a", {{"hf_path", "owner/name"}, {"tool_call_parser", "x"}}}});
    EXPECT_EQ(MLXServer::parsers(model, withParser),
              (Arguments{"--enable-auto-tool-choice", "--tool-call-parser", "x"}));
    const auto withoutParser = commandCatalog({{"a", {{"hf_path", "owner/name"}}}});
    EXPECT_EQ(MLXServer::parsers(model, withoutParser), MLXServer::parsers("qwen3"));
    EXPECT_EQ(MLXServer::parsers(model, std::nullopt), MLXServer::parsers("qwen3"));
    EXPECT_EQ(MLXServer::parsers(root / "nothing", std::nullopt), Arguments{});
}

TEST(MLXServerCommand, HybridCacheEntries) {
    test::TempDir root;
    struct Case {
        const char* type;
        std::optional<bool> catalogueSaysHybrid;  // none: no catalogue entry
        std::int64_t memory;
        Arguments expected;
    };
    const std::vector<Case> cases{
        {"qwen3_next", std::nullopt, 23, {}},
        {"qwen3_next", std::nullopt, 24, {"--hybrid-cache-entries", "12"}},
        {"qwen3_5", std::nullopt, 31, {"--hybrid-cache-entries", "12"}},
        {"qwen3_5_moe", std::nullopt, 32, {"--hybrid-cache-entries", "16"}},
        {"qwen3_moe", std::nullopt, 64, {}},
        {"qwen3_next", false, 64, {}},
        {"llama", true, 64, {"--hybrid-cache-entries", "16"}},
    };
    for (const auto& c : cases) {
        const fs::path model = root / "owner--m";
        writeModelConfig(model, c.type);
        std::optional<VelmoCatalog> catalog = commandCatalog({{"other", {{"hf_path", "o/x"}}}});
        if (c.catalogueSaysHybrid) {
            catalog = commandCatalog(
                {{"m", {{"hf_path", "owner/m"}, {"is_hybrid", *c.catalogueSaysHybrid}}}});
        }
        EXPECT_EQ(MLXServer::savedStarts(model, catalog, c.memory), c.expected)
            << c.type << " " << c.memory;
    }
}

TEST(MLXServerCommand, SpeculativeDecodingIsSwitchedOffOnlyForAMissingDraft) {
    const auto catalog =
        commandCatalog({{"m", {{"hf_path", "owner/m"}, {"native_mtp_draft_model", "owner/draft"}}},
                        {"plain", {{"hf_path", "owner/plain"}}}});
    const fs::path model = LocalModel::storage("owner/m", LocalModel::folder());
    EXPECT_EQ(MLXServer::guessingAhead(model, catalog), Arguments{"--no-spec-decode"});
    EXPECT_EQ(MLXServer::guessingAhead(model, std::nullopt), Arguments{});
    EXPECT_EQ(
        MLXServer::guessingAhead(LocalModel::storage("owner/plain", LocalModel::folder()), catalog),
        Arguments{});
    test::TempDir root;
    EXPECT_EQ(MLXServer::guessingAhead(root / "owner--m", catalog), Arguments{});

    const fs::path draft = LocalModel::storage("owner/draft", LocalModel::folder());
    fs::create_directories(draft);
    std::ofstream(draft / "config.json") << "{}";
    EXPECT_EQ(MLXServer::guessingAhead(model, catalog), Arguments{});
}

TEST(MLXServerCommand, TheEnvironmentIsWholeAndPrivate) {
    const auto watched = MLXServer::environment("k", true, "/hub");
    const auto unwatched = MLXServer::environment("k", false, "/hub");
    EXPECT_EQ(watched.size(), 14u);
    EXPECT_EQ(unwatched.size(), 15u);
    EXPECT_EQ(unwatched.at("VELMO_MLX_WATCHDOG_PPID"), std::to_string(::getpid()));
    EXPECT_FALSE(watched.contains("VELMO_MLX_WATCHDOG_PPID"));
    EXPECT_EQ(watched.at("HOME"), (MLXRuntime::folder() / "home").string());
    EXPECT_TRUE(fs::is_directory(MLXRuntime::folder() / "home"));
    EXPECT_EQ(watched.at("VELMO_MLX_API_KEY"), "k");
    EXPECT_EQ(watched.at("HF_HUB_CACHE"), "/hub");
    EXPECT_EQ(watched.at("VELMO_MLX_MODEL_MIRROR"), "");
    EXPECT_EQ(watched.at("PATH"), "/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(watched.at("TMPDIR"), fs::temp_directory_path().string());
}

TEST(MLXServerCommand, KeysPortsAndFreeMemory) {
    const std::string a = MLXServer::newKey();
    EXPECT_EQ(a.size(), 48u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, MLXServer::newKey());
    const int port = MLXServer::freePort();
    EXPECT_GT(port, 0);
    EXPECT_LT(port, 65536);

    test::TempDir root;
    std::ofstream(root / "meminfo") << "MemTotal:       16384000 kB\n"
                                       "MemFree:          100000 kB\n"
                                       "MemAvailable:    3072000 kB\n";
    EXPECT_EQ(MLXServer::availableMegabytes(root / "meminfo"), 3000);
    std::ofstream(root / "other") << "MemTotal: 1 kB\n";
    EXPECT_EQ(MLXServer::availableMegabytes(root / "other"), std::nullopt);
    EXPECT_EQ(MLXServer::availableMegabytes(root / "missing"), std::nullopt);
    EXPECT_TRUE(MLXServer::availableMegabytes().has_value());
}

}  // namespace
}  // namespace tovin
