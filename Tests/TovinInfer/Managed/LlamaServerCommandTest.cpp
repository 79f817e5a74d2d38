#include <fstream>

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "TovinInfer/Managed/LlamaEngine.h"
#include "TovinInfer/Managed/LlamaServer.h"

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
    EXPECT_EQ(
        LlamaServer::arguments(model.path(), LlamaServer::Kind::assistant, 4321, 16384, 16, 3000),
        (Arguments{"--model", file, "--host", "127.0.0.1", "--port", "4321", "--alias", "tovin",
                   "--ctx-size", "16384", "--parallel", "1", "--jinja", "--slots", "--no-webui",
                   "--cache-ram", "600"}));
    EXPECT_EQ(LlamaServer::arguments(model.path(), LlamaServer::Kind::devareRuv, 4321, std::nullopt,
                                     16, 3000),
              (Arguments{"--model", file, "--host", "127.0.0.1", "--port", "4321", "--alias",
                         "tovin", "--ctx-size", "4096", "--parallel", "1", "--jinja", "--slots",
                         "--no-webui", "--cache-ram", "0"}));
    // Without a window the assistant gets its default; a folder without a GGUF file is handed
    // over as it is, for the engine to refuse.
    test::TempDir empty;
    const Arguments plain = LlamaServer::arguments(empty.path(), LlamaServer::Kind::assistant, 1,
                                                   std::nullopt, 8, std::nullopt);
    EXPECT_EQ(plain[1], empty.path().string());
    EXPECT_EQ(plain[9], "8192");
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
