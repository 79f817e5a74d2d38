#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/TempDir.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinInfer/Managed/MLXRuntime.h"
#include "TovinInfer/Models/VelmoCatalog.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

VelmoCatalog catalogOf(const Json& aliases, const Json& sizes) {
    return VelmoCatalog{VelmoCatalog::parse(aliases, sizes)};
}

TEST(VelmoCatalog, ReadsEntriesAndOrdersThemBySizeThenAlias) {
    const Json aliases = {
        {"big", {{"hf_path", "o/Big-8bit"}, {"tool_call_parser", "hermes"}, {"is_hybrid", true}}},
        {"b-unknown", {{"hf_path", "o/U1"}}},
        {"a-unknown", {{"hf_path", "o/U2"}, {"is_moe", "yes"}}},
        {"small",
         {{"hf_path", "o/Small"},
          {"reasoning_parser", 3},
          {"native_mtp_draft_model", "o/Draft"},
          {"mtp_default_enabled", true},
          {"modality", "vision"}}},
        {"broken", {{"hf_path", 7}}},
        {"not-object", "o/X"},
    };
    const Json sizes = {{"o/Big-8bit", 9e9}, {"o/Small", 1.5e9}, {"o/U1", "1"}};
    const auto entries = VelmoCatalog::parse(aliases, sizes);
    std::vector<std::string> order;
    for (const auto& entry : entries) {
        order.push_back(entry.alias);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"small", "big", "a-unknown", "b-unknown"}));
    EXPECT_EQ(entries[0].draft, "o/Draft");
    EXPECT_TRUE(entries[0].draftByDefault);
    EXPECT_EQ(entries[0].reasoningParser, std::nullopt);
    EXPECT_EQ(entries[0].modality, "vision");
    EXPECT_EQ(entries[1].size, 9.0);
    EXPECT_TRUE(entries[1].hybrid);
    EXPECT_FALSE(entries[2].mixtureOfExperts);
    EXPECT_EQ(entries[3].size, std::nullopt);
}

TEST(VelmoCatalog, AssistantsAndTheirLocalModels) {
    struct Case {
        const char* repo;
        double gb;
        bool assistant;
        const char* name;  // of the local model, when an assistant
        double size;
        std::int64_t memory;
    };
    const std::vector<Case> cases{
        {"owner/Qwen3-8B-8bit", 8.7, true, "Qwen3 8B \u00B7 8-bit", 8.7, 24},
        {"owner/Qwen3-8B-4bit", 4.6, true, "Qwen3 8B", 4.6, 16},
        {"owner/Gemma-MLX-27B-mlx", 20, true, "Gemma 27B", 20, 32},
        {"owner/Tiny-0.3", 0.3, false, "", 0, 0},
        {"owner/Tiny-0.31", 0.31, true, "Tiny 0.31", 0.3, 8},
        {"owner/Search-Assistant-2B", 2, false, "", 0, 0},
        {"OWNER/draft-1b", 1, false, "", 0, 0},  // another entry's draft, in another case
    };
    Json aliases = Json::object();
    Json sizes = Json::object();
    for (const auto& c : cases) {
        aliases[c.repo] = {{"hf_path", c.repo}, {"tool_call_parser", "hermes"}};
        sizes[c.repo] = c.gb * 1e9;
    }
    aliases["owner/Qwen3-8B-8bit"]["mtp_draft_model"] = "owner/Draft-1B";
    aliases["no-parser"] = {{"hf_path", "o/NoParser"}};
    aliases["vision"] = {{"hf_path", "o/Vision"}, {"tool_call_parser", "h"}, {"modality", "image"}};
    aliases["trial"] = {{"hf_path", "o/Trial"}, {"tool_call_parser", "h"}, {"experimental", true}};
    sizes["o/NoParser"] = sizes["o/Vision"] = sizes["o/Trial"] = 5e9;
    const VelmoCatalog catalog = catalogOf(aliases, sizes);

    std::vector<std::string> assistants;
    for (const auto& entry : catalog.assistants()) {
        assistants.push_back(entry.repo);
    }
    for (const auto& c : cases) {
        const bool listed =
            std::find(assistants.begin(), assistants.end(), c.repo) != assistants.end();
        EXPECT_EQ(listed, c.assistant) << c.repo;
        if (!c.assistant) {
            continue;
        }
        const LocalModel model = VelmoCatalog::model(*catalog.entry(c.repo));
        EXPECT_EQ(model.id, c.repo);
        EXPECT_EQ(model.name, c.name);
        EXPECT_EQ(model.repo, c.repo);
        EXPECT_DOUBLE_EQ(model.size, c.size);
        EXPECT_EQ(model.memory, c.memory) << c.repo;
        EXPECT_EQ(model.format, std::nullopt);
    }
    EXPECT_EQ(assistants.size(), 4u);
}

TEST(VelmoCatalog, LooksUpRepositoriesInAnyCaseAndOffersDrafts) {
    const VelmoCatalog catalog = catalogOf(
        {{"on", {{"hf_path", "o/On"}, {"mtp_draft_model", "o/D1"}, {"mtp_default_enabled", true}}},
         {"off", {{"hf_path", "o/Off"}, {"mtp_draft_model", "o/D2"}}},
         {"none", {{"hf_path", "o/None"}}}},
        Json::object());
    EXPECT_EQ(catalog.entry("O/ON")->alias, "on");
    EXPECT_EQ(catalog.entry("o/absent"), std::nullopt);
    const auto draft = catalog.draft("o/off", false);
    ASSERT_TRUE(draft);
    EXPECT_EQ(
        *draft,
        (LocalModel{.id = "draft:o/D2", .name = "o/D2", .repo = "o/D2", .size = 0.5, .memory = 8}));
    EXPECT_EQ(catalog.draft("o/off", true), std::nullopt);
    EXPECT_EQ(catalog.draft("o/on", true)->repo, "o/D1");
    EXPECT_EQ(catalog.draft("o/none", false), std::nullopt);
    // Without sizes nothing is an assistant, but look-ups still work.
    EXPECT_TRUE(catalog.assistants().empty());
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

TEST(VelmoCatalog, TheNewestPythonsPackageIsReadAndPublished) {
    const fs::path lib = MLXRuntime::folder() / "venv" / "lib";
    const Json aliases = {
        {"qwen", {{"hf_path", "owner/Qwen3-8B-8bit"}, {"tool_call_parser", "h"}}}};
    writeFile(lib / "python3.12" / "site-packages" / "velmo_mlx" / "aliases.json", aliases.dump());
    writeFile(lib / "python3.12" / "site-packages" / "velmo_mlx" / "model_sizes.json",
              R"({"sizes":{"owner/Qwen3-8B-8bit":8700000000}})");
    writeFile(lib / "python3.9" / "site-packages" / "velmo_mlx" / "aliases.json", "{}");
    fs::create_directories(lib / "other");

    EXPECT_EQ(VelmoCatalog::packageFolder(MLXRuntime::folder()),
              lib / "python3.12" / "site-packages" / "velmo_mlx");
    VelmoCatalog::publish();
    const auto published = LocalModels::named("qwen");
    ASSERT_TRUE(published);
    EXPECT_EQ(published->name, "Qwen3 8B \u00B7 8-bit");
    EXPECT_EQ(VelmoCatalog::installed()->entries.size(), 1u);
}

TEST(VelmoCatalog, MissingOrMalformedFilesGiveNoCatalogueOrUnknownSizes) {
    test::TempDir folder;
    EXPECT_EQ(VelmoCatalog::load(folder.path()), std::nullopt);
    EXPECT_EQ(VelmoCatalog::packageFolder(folder.path()), std::nullopt);
    writeFile(folder / "aliases.json", "[1]");
    EXPECT_EQ(VelmoCatalog::load(folder.path()), std::nullopt);
    writeFile(folder / "aliases.json", R"({"a":{"hf_path":"o/A"}})");
    writeFile(folder / "model_sizes.json", R"({"sizes":[1]})");
    const auto loaded = VelmoCatalog::load(folder.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->entries.at(0).size, std::nullopt);
    EXPECT_EQ(VelmoCatalog::installed(), std::nullopt);
}

}  // namespace
}  // namespace tovin
