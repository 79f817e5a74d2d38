#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "Support/TempDir.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ids(const std::vector<LocalModel>& models) {
    std::vector<std::string> out;
    for (const auto& m : models) {
        out.push_back(m.id);
    }
    return out;
}

std::vector<std::string> builtInIds() {
    return ids(LocalModels::defaults());
}

LocalModel extra(std::string id, double size, std::string repo = "") {
    LocalModel model;
    model.id = id;
    model.name = id;
    model.repo = repo.empty() ? "someone/" + id : repo;
    model.size = size;
    model.memory = 8;
    model.note = "extra";
    model.format = LocalModel::Format::gguf;
    model.file = id + "-Q4_K_M.gguf";
    return model;
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

void markDownloaded(const LocalModel& model) {
    writeText(model.location() / model.file.value_or("config.json"), "GGUF");
}

// A GGUF file whose metadata holds only a chat template.
std::string ggufWithTemplate(const std::string& words) {
    const auto number = [](std::uint64_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
        }
        return out;
    };
    const std::string key = "tokenizer.chat_template";
    return "GGUF" + number(3, 4) + number(0, 8) + number(1, 8) + number(key.size(), 8) + key +
           number(8, 4) + number(words.size(), 8) + words;
}

// Every test has its own empty home, so the assistants folder starts empty.
class LocalModelCatalogueTest : public ::testing::Test {
  protected:
    std::vector<LocalModel> readList() const {
        return decodeJsonText<std::vector<LocalModel>>(*files::readFile(LocalModels::listFile()));
    }
    void writeList(const std::vector<LocalModel>& models) const {
        writeText(LocalModels::listFile(), encodeJsonText(models));
    }
    std::vector<LocalModel> load() const {
        return LocalModels::load(LocalModels::listFile(), defaults_);
    }

    test::TempDir home_;
    AppPaths::Override paths_{AppPaths::underHome(home_.path())};
    MemoryUserDefaults defaults_;
};

TEST_F(LocalModelCatalogueTest, FirstStartWritesTheBuiltInTable) {
    LocalModels::reload();
    EXPECT_EQ(ids(LocalModels::all()), builtInIds());
    EXPECT_EQ(readList(), LocalModels::defaults());
    const auto offered = decodeJsonText<std::vector<std::string>>(
        *files::readFile(LocalModels::offeredFile(LocalModels::listFile())));
    EXPECT_EQ(offered, builtInIds());
    EXPECT_EQ(LocalModels::named("bonsai-27b")->name, "Bonsai 27B");
    EXPECT_EQ(LocalModels::named("Bonsai-27b"), std::nullopt);
    // Written pretty, with "/" as it is.
    const std::string text = *files::readFile(LocalModels::listFile());
    EXPECT_NE(text.find("\"repo\": \"unsloth/Qwen3.5-2B-GGUF\""), std::string::npos);
    // Every built-in row is a GGUF build that names its file.
    for (const LocalModel& row : LocalModels::defaults()) {
        EXPECT_TRUE(row.isGGUF() && row.file && row.file->ends_with(".gguf")) << row.id;
    }
}

// The list of rows offered is rewritten only when the built-in rows changed: a later start writes
// nothing (each write waits for the disk twice), a start of a version with other rows does.
TEST_F(LocalModelCatalogueTest, TheOfferedRowsAreWrittenOnlyWhenTheyChange) {
    const fs::path offered = LocalModels::offeredFile(LocalModels::listFile());
    const auto inode = [&] {
        struct stat status {};
        EXPECT_EQ(::stat(offered.c_str(), &status), 0);
        return status.st_ino;
    };
    load();
    const ino_t first = inode();
    load();
    EXPECT_EQ(inode(), first);
    writeText(offered, "[\"qwen3.5-2b\"]");
    load();
    EXPECT_EQ(decodeJsonText<std::vector<std::string>>(*files::readFile(offered)), builtInIds());
}

TEST_F(LocalModelCatalogueTest, ARemovedBuiltInRowStaysRemoved) {
    load();
    auto list = readList();
    std::erase_if(list, [](const LocalModel& m) { return m.id == "bonsai-27b"; });
    writeList(list);
    EXPECT_EQ(load().size(), 12u);
    EXPECT_EQ(load().size(), 12u);
    EXPECT_EQ(readList().size(), 12u);
}

TEST_F(LocalModelCatalogueTest, MergesTheListFileWithTheBuiltInTable) {
    load();
    auto list = readList();
    // A row new in this version: neither listed nor offered yet.
    std::erase_if(list, [](const LocalModel& m) { return m.id == "qwen3.5-122b"; });
    writeText(LocalModels::offeredFile(LocalModels::listFile()), "[\"qwen3.5-2b\"]");
    list[0].name = "Renamed";
    list[0].size = 99;
    list.push_back(extra("big-extra", 9.5));
    list.push_back(extra("small-extra", 3.0));
    // An entry of another format cannot run here and is dropped.
    list.push_back(extra("mlx-extra", 1.0));
    list.back().format = LocalModel::Format::mlx;
    writeList(list);

    std::vector<std::string> expected = builtInIds();
    expected.push_back("small-extra");
    expected.push_back("big-extra");
    const auto merged = load();
    EXPECT_EQ(ids(merged), expected);
    EXPECT_EQ(merged[0], LocalModels::defaults()[0]);
    EXPECT_EQ(readList(), merged);
}

TEST_F(LocalModelCatalogueTest, FallsBackToTheBuiltInTable) {
    // An entry without "note" spoils the whole file, which is left for the person to mend.
    const std::string broken =
        R"([{"id":"x","name":"X","repo":"a/b","size":1,"memory":8,"seesPictures":false}])";
    writeText(LocalModels::listFile(), broken);
    EXPECT_EQ(load(), LocalModels::defaults());
    EXPECT_EQ(*files::readFile(LocalModels::listFile()), broken);

    // Only entries of another format, or none: replaced by the built-in table.
    for (
        const std::string text :
        {"[]",
         R"([{"id":"x","name":"X","repo":"a/b","size":1,"memory":8,"seesPictures":false,"note":""}])"}) {
        writeText(LocalModels::listFile(), text);
        EXPECT_EQ(load(), LocalModels::defaults());
        EXPECT_EQ(readList(), LocalModels::defaults());
    }

    // The switch leaves the files alone.
    fs::remove_all(LocalModel::folder());
    defaults_.set("defaultAssistants", true);
    EXPECT_EQ(load(), LocalModels::defaults());
    EXPECT_FALSE(fs::exists(LocalModel::folder()));
    // Another file is not subject to the switch.
    const fs::path other = home_ / "other" / "list.json";
    EXPECT_EQ(LocalModels::load(other, defaults_), LocalModels::defaults());
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(LocalModels::offeredFile(other)));
}

TEST_F(LocalModelCatalogueTest, WithdrawnEntriesStayOnlyWhenDownloaded) {
    load();
    auto list = readList();
    auto withdrawn = extra("glm-4.7-flash", 5.0);
    withdrawn.seesPictures = true;
    withdrawn.rank = 9;
    list.push_back(withdrawn);
    writeList(list);
    EXPECT_EQ(ids(load()), builtInIds());

    writeList(list);
    markDownloaded(withdrawn);
    const auto merged = load();
    ASSERT_EQ(merged.size(), 14u);
    auto kept = withdrawn;
    kept.seesPictures = false;
    kept.note.clear();
    kept.rank.reset();
    EXPECT_EQ(merged.back(), kept);
}

TEST_F(LocalModelCatalogueTest, SkipsRepositoriesThatAreNoSafeFolderName) {
    load();
    auto list = readList();
    for (const std::string repo :
         {"..", "a/..", "../b", "", "a/b/c", "a b/c", "./x", "a/.", "onlyname"}) {
        list.push_back(extra("bad" + std::to_string(list.size()), 1.0, repo.empty() ? "x" : repo));
        list.back().repo = repo;
    }
    list.push_back(extra("good", 1.0, "Some_one/model-1.5.x"));
    writeList(list);
    std::vector<std::string> expected = builtInIds();
    expected.push_back("good");
    EXPECT_EQ(ids(load()), expected);

    LocalModels::reload();
    LocalModels::setKnown({extra("published-bad", 1.0, "../../etc"), extra("published", 1.0)});
    EXPECT_EQ(ids(LocalModels::all()).back(), "published");
    LocalModels::setKnown({});
}

TEST_F(LocalModelCatalogueTest, PublishedEntriesAreMatchedByRepository) {
    LocalModels::reload();
    auto hidden = extra("qwen3.5-9b-again", 6.0, "UNSLOTH/Qwen3.5-9B-GGUF");
    auto sameIdNewRepo = extra("qwen3.5-9b", 6.0, "elsewhere/qwen");
    LocalModels::setKnown({hidden, sameIdNewRepo});
    auto expected = builtInIds();
    expected.push_back("qwen3.5-9b");
    EXPECT_EQ(ids(LocalModels::all()), expected);
    EXPECT_EQ(LocalModels::named("qwen3.5-9b")->repo, "unsloth/Qwen3.5-9B-GGUF");
    LocalModels::setKnown({});
    EXPECT_EQ(ids(LocalModels::all()), builtInIds());
}

TEST_F(LocalModelCatalogueTest, ReadsFactsFromTheModelsFiles) {
    // A model of files in the hub's usual form.
    auto model = extra("m", 1.0);
    model.format.reset();
    model.file.reset();
    EXPECT_FALSE(model.isDownloaded());
    EXPECT_TRUE(model.canThink());  // not downloaded: assumed able
    EXPECT_EQ(model.maxContext(), 32768);

    markDownloaded(model);
    writeText(model.location() / ".downloading", "");
    EXPECT_FALSE(model.isDownloaded());
    fs::remove(model.location() / ".downloading");
    EXPECT_TRUE(model.isDownloaded());

    writeText(
        model.location() / "config.json",
        R"({"text_config": {"max_position_embeddings": 131072}, "max_position_embeddings": 4096})");
    EXPECT_EQ(model.maxContext(), 131072);
    writeText(model.location() / "config.json", R"({"max_position_embeddings": 4096})");
    EXPECT_EQ(model.maxContext(), 4096);
    writeText(model.location() / "config.json", R"({"max_position_embeddings": "4096"})");
    EXPECT_EQ(model.maxContext(), 32768);
    model.context = 1000;
    EXPECT_EQ(model.maxContext(), 1000);

    // The first readable of the chat template and the tokenizer configuration decides.
    EXPECT_FALSE(model.canThink());
    writeText(model.location() / "tokenizer_config.json", "enable_thinking");
    EXPECT_TRUE(model.canThink());
    writeText(model.location() / "chat_template.jinja", "plain template");
    EXPECT_FALSE(model.canThink());
    writeText(model.location() / "chat_template.jinja", "{{ '<think>' }}");
    EXPECT_TRUE(model.canThink());
    writeText(model.location() / "chat_template.jinja", "\xff\xfe not text");
    EXPECT_TRUE(model.canThink());  // unreadable as text: the tokenizer configuration decides

    fs::remove(model.location() / "config.json");
    writeText(model.location() / "weights.safetensors", "w");
    EXPECT_FALSE(model.isDownloaded());
}

TEST_F(LocalModelCatalogueTest, AGGUFBuildIsItsFilesAndItsOwnTemplate) {
    auto model = extra("g", 1.0);
    model.file = "g-00001-of-00002.gguf";
    EXPECT_EQ(LocalModel::parts(*model.file),
              (std::vector<std::string>{"g-00001-of-00002.gguf", "g-00002-of-00002.gguf"}));
    EXPECT_EQ(LocalModel::parts("g-Q4.gguf"), std::vector<std::string>{"g-Q4.gguf"});
    EXPECT_EQ(LocalModel::parts("g-00001-of-0000x.gguf"),
              std::vector<std::string>{"g-00001-of-0000x.gguf"});

    writeText(model.location() / "g-00001-of-00002.gguf", ggufWithTemplate("{{ '<think>' }}"));
    EXPECT_FALSE(model.isDownloaded());  // its second part is missing
    writeText(model.location() / "g-00002-of-00002.gguf", "rest");
    EXPECT_TRUE(model.isDownloaded());
    writeText(model.location() / LocalModel::partialMarker, "");
    EXPECT_FALSE(model.isDownloaded());
    fs::remove(model.location() / LocalModel::partialMarker);

    // The template inside the first part decides; a config file beside it plays no part.
    EXPECT_TRUE(model.canThink());
    writeText(model.location() / "tokenizer_config.json", "enable_thinking");
    writeText(model.location() / "g-00001-of-00002.gguf", ggufWithTemplate("plain template"));
    EXPECT_FALSE(model.canThink());
    EXPECT_EQ(LocalModel::chatTemplate(model.location() / "g-00001-of-00002.gguf"),
              "plain template");
    // A file cut inside its template, or not GGUF at all, has none.
    const std::string whole = ggufWithTemplate("a long enough template");
    writeText(model.location() / "cut.gguf", whole.substr(0, whole.size() - 5));
    EXPECT_EQ(LocalModel::chatTemplate(model.location() / "cut.gguf"), std::nullopt);
    writeText(model.location() / "other.gguf", "not a model");
    EXPECT_EQ(LocalModel::chatTemplate(model.location() / "other.gguf"), std::nullopt);
}

TEST_F(LocalModelCatalogueTest, NamesFoldersInTheHubsLayout) {
    const fs::path folder = "/data/Assistants";
    EXPECT_EQ(LocalModel::storage("mlx-community/Qwen3.5-9B-4bit", folder),
              folder / "models--mlx-community--Qwen3.5-9B-4bit" / "snapshots" / "tovin");
    EXPECT_EQ(LocalModel::repoOf("/x/models--owner--name/snapshots/tovin"), "owner/name");
    EXPECT_EQ(LocalModel::repoOf("/x/models--a--b--c/snapshots/tovin/"), "a/b--c");
    EXPECT_EQ(LocalModel::repoOf("/x/models--a--b/other/tovin"), std::nullopt);
    EXPECT_EQ(LocalModel::repoOf("/x/a--b/snapshots/tovin"), std::nullopt);
    EXPECT_EQ(LocalModel::repoOf("snapshots/tovin"), std::nullopt);
}

TEST_F(LocalModelCatalogueTest, MigratesOlderModelFolders) {
    const fs::path folder = LocalModel::folder();
    writeText(folder / "owner--moved" / "config.json", "{}");
    writeText(folder / "owner--both" / "old.txt", "old");
    writeText(LocalModel::storage("owner/both", folder) / "new.txt", "new");
    writeText(home_ / "Parent.txt", "outside");

    LocalModel::migrateStorage(
        {"owner/moved", "owner/moved", "owner/both", "owner/absent", "..", ".", "", "../.."},
        folder);
    EXPECT_TRUE(fs::exists(LocalModel::storage("owner/moved", folder) / "config.json"));
    EXPECT_FALSE(fs::exists(folder / "owner--moved"));
    EXPECT_EQ(*files::readFile(folder / "models--owner--moved" / "refs" / "main"), "tovin");
    // Both places exist: neither is touched.
    EXPECT_TRUE(fs::exists(folder / "owner--both" / "old.txt"));
    EXPECT_TRUE(fs::exists(LocalModel::storage("owner/both", folder) / "new.txt"));
    EXPECT_FALSE(fs::exists(LocalModel::storage("owner/absent", folder)));
    // Names that would point at the assistants folder itself or its parent move nothing.
    EXPECT_TRUE(fs::exists(home_ / "Parent.txt"));
    EXPECT_TRUE(fs::exists(folder / "owner--both"));
    EXPECT_FALSE(fs::exists(folder / "models--"));

    LocalModel::prepareStorage("..", folder);
    EXPECT_FALSE(fs::exists(folder / "models--.." / "refs"));
}

TEST(LocalModelTest, FamiliesAndBits) {
    const struct {
        const char* id;
        const char* family;
    } families[] = {
        {"qwen3.5-9b-4bit", "qwen3.5-9b"},
        {"qwen3.5-9b", "qwen3.5-9b"},
        {"gpt-oss-20b-mxfp4-q8", "gpt-oss-20b"},
        {"Qwen3-4B-4bit", "Qwen3-4B"},
        {"gpt-oss-20b-MXFP4", "gpt-oss-20b-MXFP4"},
        {"model-q4-4bit", "model"},
        {"m-6.5bpw-bf16-dwq", "m"},
        {"-4bit", ""},
    };
    for (const auto& c : families) {
        EXPECT_EQ(LocalModel::family(c.id), c.family) << c.id;
    }

    const struct {
        const char* repo;
        std::optional<std::string> file;
        double bits;
    } bits[] = {
        {"mlx-community/gpt-oss-20b-MXFP4-Q8", std::nullopt, 4},
        {"prism-ml/Ternary-Bonsai-27B-mlx-2bit", std::nullopt, 2},
        {"a/model-8bit", std::nullopt, 8},
        {"a/plain", std::nullopt, 4},
        {"a/model-8bit", "Model-Q4_K_M.gguf", 4.5},
        {"a/x", "x-q3_k_s.gguf", 3.5},
    };
    for (const auto& c : bits) {
        LocalModel model;
        model.repo = c.repo;
        model.file = c.file;
        EXPECT_DOUBLE_EQ(model.bits(), c.bits) << c.repo;
    }
}

TEST(LocalModelTest, JsonFormLeavesAbsentValuesOut) {
    LocalModel model;
    model.id = "x";
    model.name = "X";
    model.repo = "a/b";
    model.size = 1.5;
    model.memory = 8;
    model.note = "n";
    EXPECT_EQ(
        encodeJson(model),
        nlohmann::json::parse(
            R"({"id":"x","name":"X","repo":"a/b","size":1.5,"memory":8,"seesPictures":false,"note":"n"})"));
    model.format = LocalModel::Format::gguf;
    model.file = "f.gguf";
    model.active = 3;
    model.rank = 2;
    model.context = 4096;
    EXPECT_EQ(decodeJson<LocalModel>(encodeJson(model)), model);

    auto json = encodeJson(model);
    json["rank"] = nullptr;
    EXPECT_EQ(decodeJson<LocalModel>(json).rank, std::nullopt);
    for (const auto& [key, bad] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"format", "onnx"}, {"memory", 8.5}, {"size", "1"}, {"rank", "2"}}) {
        auto wrong = encodeJson(model);
        wrong[key] = bad;
        EXPECT_THROW(decodeJson<LocalModel>(wrong), DecodingError) << key;
    }
}

}  // namespace
}  // namespace tovin
