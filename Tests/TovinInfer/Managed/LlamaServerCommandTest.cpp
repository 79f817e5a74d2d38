#include <fstream>

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

TEST(LlamaServerCommand, BothArgumentListsExactly) {
    test::TempDir model;
    std::ofstream(model / "Model-Q4_K_M-00002-of-00002.gguf") << "second";
    std::ofstream(model / "Model-Q4_K_M-00001-of-00002.gguf") << "first";
    std::ofstream(model / "README.md") << "read me";
    const std::string file = (model / "Model-Q4_K_M-00001-of-00002.gguf").string();
    EXPECT_EQ(LlamaServer::arguments(model.path(), LlamaServer::Kind::assistant, 4321, 16384, 16,
                                     3000, 7),
              (Arguments{"--model", file, "--host", "127.0.0.1", "--port", "4321", "--alias",
                         "tovin", "--ctx-size", "16384", "--parallel", "1", "--threads", "7",
                         "--jinja", "--slots", "--no-webui", "--cache-ram", "600"}));
    EXPECT_EQ(LlamaServer::arguments(model.path(), LlamaServer::Kind::devareRuv, 4321, std::nullopt,
                                     16, 3000, 1),
              (Arguments{"--model", file, "--host", "127.0.0.1", "--port", "4321", "--alias",
                         "tovin", "--ctx-size", "4096", "--parallel", "1", "--threads", "1",
                         "--jinja", "--slots", "--no-webui", "--cache-ram", "0"}));
    // Without a window the assistant gets its default; a folder without a GGUF file is handed
    // over as it is, for the engine to refuse.
    test::TempDir empty;
    const Arguments plain = LlamaServer::arguments(empty.path(), LlamaServer::Kind::assistant, 1,
                                                   std::nullopt, 8, std::nullopt, 3);
    EXPECT_EQ(plain[1], empty.path().string());
    EXPECT_EQ(plain[9], "8192");
}

// Every built-in row starts its own file: the first part of a split model, in its folder of the
// repository for a nested one, even with another GGUF file beside it that sorts first.
TEST(LlamaServerCommand, EveryBuiltInRowLoadsItsOwnFile) {
    test::TempDir home;
    AppPaths::Override paths(AppPaths::underHome(home.path()));
    for (const LocalModel& row : LocalModels::defaults()) {
        ASSERT_TRUE(row.file) << row.id;
        for (const std::string& part : LocalModel::parts(*row.file)) {
            fs::create_directories((row.location() / part).parent_path());
            std::ofstream(row.location() / part) << "part";
        }
        std::ofstream(row.location() / "0-another-build.gguf") << "another";
        ASSERT_TRUE(row.isDownloaded()) << row.id;
        const fs::path expected = row.location() / LocalModel::parts(*row.file).front();
        EXPECT_EQ(row.modelFile(), expected) << row.id;
        const Arguments arguments = LlamaServer::arguments(
            row.modelFile(), LlamaServer::Kind::assistant, 1, std::nullopt, 16, std::nullopt, 1);
        EXPECT_EQ(arguments[1], expected.string()) << row.id;
        EXPECT_EQ(LlamaServer::modelFolder(row.modelFile()), row.location()) << row.id;
    }
    const LocalModel nested = *LocalModels::named("qwen3.5-122b");
    EXPECT_EQ(nested.modelFile(),
              nested.location() / "IQ4_XS" / "Qwen3.5-122B-A10B-IQ4_XS-00001-of-00003.gguf");
    EXPECT_EQ(LocalModels::named("gpt-oss-120b")->modelFile().filename(),
              "gpt-oss-120b-mxfp4-00001-of-00003.gguf");

    // A row without a file, or with one that would climb out of its folder, is its folder.
    LocalModel other = LocalModels::defaults().front();
    other.file.reset();
    EXPECT_EQ(other.modelFile(), other.location());
    for (const char* outside : {"../elsewhere.gguf", "/etc/passwd", "a/../../b.gguf"}) {
        other.file = outside;
        EXPECT_EQ(other.modelFile(), other.location()) << outside;
    }
}

TEST(LlamaServerCommand, CacheBudgets) {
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
        EXPECT_EQ(LlamaServer::cacheLimit(c.memory, c.available), c.budget) << c.memory;
    }
}

TEST(LlamaServerCommand, TheEnvironmentIsWholeAndPrivate) {
    const auto variables = LlamaServer::environment("k");
    EXPECT_EQ(variables,
              (std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
                                                  {"HOME", LlamaEngine::home().string()},
                                                  {"TMPDIR", fs::temp_directory_path().string()},
                                                  {"LANG", "C.UTF-8"},
                                                  {"LLAMA_API_KEY", "k"}}));
    EXPECT_TRUE(fs::is_directory(LlamaEngine::home()));
}

TEST(LlamaServerCommand, KeysPortsAndFreeMemory) {
    const std::string a = LlamaServer::newKey();
    EXPECT_EQ(a.size(), 48u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, LlamaServer::newKey());
    const int port = LlamaServer::freePort();
    EXPECT_GT(port, 0);
    EXPECT_LT(port, 65536);

    test::TempDir root;
    std::ofstream(root / "meminfo") << "MemTotal:       16384000 kB\n"
                                       "MemFree:          100000 kB\n"
                                       "MemAvailable:    3072000 kB\n";
    EXPECT_EQ(LlamaServer::availableMegabytes(root / "meminfo"), 3000);
    std::ofstream(root / "other") << "MemTotal: 1 kB\n";
    EXPECT_EQ(LlamaServer::availableMegabytes(root / "other"), std::nullopt);
    EXPECT_EQ(LlamaServer::availableMegabytes(root / "missing"), std::nullopt);
    EXPECT_TRUE(LlamaServer::availableMegabytes().has_value());
}

// The physical cores less one, which leaves the desktop room; a person's number above 0 instead.
TEST(LlamaServerCommand, TheEngineLeavesACoreToTheDesktopUnlessTold) {
    MemoryUserDefaults defaults;
    const int ownChoice =
        static_cast<int>(ComputerHardware::engineThreads(ComputerHardware::current().cores));
    EXPECT_EQ(LlamaServer::engineThreads(defaults), ownChoice);
    EXPECT_EQ(ownChoice, std::max<std::int64_t>(ComputerHardware::current().cores - 1, 1));
    for (const auto& [value, threads] :
         std::vector<std::pair<Json, int>>{{Json(3), 3},
                                           {Json("12"), 12},
                                           {Json(0), ownChoice},
                                           {Json(-2), ownChoice},
                                           {Json("many"), ownChoice}}) {
        defaults.set(std::string(LlamaServer::threadsKey), value);
        EXPECT_EQ(LlamaServer::engineThreads(defaults), threads) << value.dump();
    }
}

TEST(LlamaServerCommand, TheProgramIsTheOverrideOrTheShippedOne) {
    const auto given = [](std::optional<std::string> value) {
        return [value](const std::string& name) {
            return name == LlamaEngine::programVariable ? value : std::nullopt;
        };
    };
    EXPECT_EQ(LlamaEngine::program(given("/nowhere/engine")), fs::path("/nowhere/engine"));
    // The test program has no engine beside it.
    EXPECT_EQ(LlamaEngine::program(given(std::nullopt)), std::nullopt);
    EXPECT_EQ(LlamaEngine::shipped().filename(), "llama-server");
}

}  // namespace
}  // namespace tovin
