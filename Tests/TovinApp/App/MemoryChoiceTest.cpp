#include "TovinApp/App/MemoryChoice.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/LoopbackServer.h"
#include "Support/ProxyVariable.h"
#include "Support/TempDir.h"
#include "TovinCore/Settings/MemorySettings.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Memory/QdrantSupervisor.h"
#include "TovinInfer/Embed/WordEmbedder.h"
#include "TovinMemory/Qdrant/QdrantStore.h"
#include "TovinMemory/Service/MemoryService.h"
#include "TovinMemory/Store/DatabaseVectorStore.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Place = MemorySettings::Place;

void writeProgram(const fs::path& path, fs::perms permissions) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    fs::permissions(path, permissions);
}

// Where the memory lives, in one line.
std::string memoryLine(const std::shared_ptr<MemoryService>& memory) {
    if (!memory) {
        return "none";
    }
    const VectorStore* store = memory->store().get();
    if (const auto* qdrant = dynamic_cast<const QdrantStore*>(store)) {
        return (qdrant->isRemote() ? "remote " : "local ") + qdrant->base();
    }
    if (dynamic_cast<const DatabaseVectorStore*>(store) != nullptr) {
        return "table";
    }
    return "another store";
}

TEST(MemoryChoiceTest, TheStoreFollowsTheSettingsAndWhatIsInstalled) {
    test::TempDir folder;
    const fs::path executable = folder / "bin/qdrant";
    const fs::path notExecutable = folder / "resources/qdrant";
    writeProgram(executable, fs::perms::owner_all);
    writeProgram(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path missing = folder / "missing/qdrant";

    const struct {
        const char* name;
        MemorySettings settings;
        bool embedder;
        std::vector<fs::path> candidates;
        std::string expected;
    } cases[] = {
        {"memory off", {false, Place::thisComputer, ""}, true, {executable}, "none"},
        {"no embedder", {true, Place::thisComputer, ""}, false, {executable}, "none"},
        {"a server over https",
         {true, Place::qdrant, "https://qdrant.example.com:6333"},
         true,
         {executable},
         "remote https://qdrant.example.com:6333"},
        {"plain http to another host, a local server",
         {true, Place::qdrant, "http://qdrant.example.com:6333"},
         true,
         {executable},
         "local http://127.0.0.1:6399"},
        {"plain http to another host, nothing installed",
         {true, Place::qdrant, "http://qdrant.example.com:6333"},
         true,
         {},
         "table"},
        {"a non-executable candidate skipped",
         {true, Place::thisComputer, ""},
         true,
         {missing, notExecutable, executable},
         "local http://127.0.0.1:6399"},
        {"only a non-executable candidate",
         {true, Place::thisComputer, ""},
         true,
         {notExecutable},
         "table"},
        {"a folder is no program", {true, Place::thisComputer, ""}, true, {folder.path()}, "table"},
        {"nothing installed", {true, Place::thisComputer, ""}, true, {}, "table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<QdrantSupervisor>> supervised;
        int keyReads = 0;
        TovinApp::MemoryInputs inputs;
        inputs.embedder = [&c]() -> std::shared_ptr<Embedder> {
            if (!c.embedder) {
                throw Error("no sentence embedding here");
            }
            return std::make_shared<WordEmbedder>();
        };
        inputs.remoteKey = [&keyReads] {
            ++keyReads;
            return std::optional<std::string>("q-key");
        };
        inputs.qdrantCandidates = c.candidates;
        inputs.storage = folder / "Memory";
        inputs.port = 6399;
        inputs.database = Database::inMemory();
        inputs.supervise = [&supervised](std::shared_ptr<QdrantSupervisor> supervisor) {
            supervised.push_back(std::move(supervisor));
        };

        const auto memory = TovinApp::makeMemory(c.settings, inputs);
        const std::string line = memoryLine(memory);
        EXPECT_EQ(line, c.expected);
        EXPECT_EQ(supervised.size(), line.starts_with("local") ? 1u : 0u);
        if (line.starts_with("remote")) {
            EXPECT_EQ(keyReads, 1);
        }
    }
}

// The remembered facts and the install's key go to the local server, never to a proxy.
TEST(MemoryChoiceTest, TheLocalServerIsReachedWithoutTheProxy) {
    test::TempDir folder;
    const fs::path executable = folder / "bin/qdrant";
    writeProgram(executable, fs::perms::owner_all);
    test::LoopbackServer proxy;   // records whatever reaches it
    test::LoopbackServer qdrant;  // stands in for the local server on its port
    qdrant.reply("*", "/collections/tovin_memories", test::LoopbackReply::json(R"({"result":{}})"));
    const test::ProxyVariable variable(proxy.url(""));

    TovinApp::MemoryInputs inputs;
    inputs.embedder = []() -> std::shared_ptr<Embedder> {
        return std::make_shared<WordEmbedder>();
    };
    inputs.qdrantCandidates = {executable};
    inputs.storage = folder / "Memory";
    inputs.port = qdrant.port();
    inputs.database = Database::inMemory();
    inputs.supervise = [](std::shared_ptr<QdrantSupervisor>) {};
    const auto memory = TovinApp::makeMemory({true, Place::thisComputer, ""}, inputs);
    ASSERT_EQ(memoryLine(memory), "local " + qdrant.url(""));
    try {
        memory->store()->prepare(1024, {});
    } catch (const std::exception&) {
        // The stand-in answers only what this test needs to see the request arrive.
    }
    EXPECT_GE(qdrant.requestCount(), 1u);
    EXPECT_EQ(proxy.requestCount(), 0u);
}

TEST(MemoryChoiceTest, TheLocalServerIsLookedForBesideTheProgramAndInItsBuildTreeOnly) {
    test::TempDir root;
    fs::create_directories(root / "build/ci/Apps/TovinApp");
    std::ofstream(root / "build/ci/CMakeCache.txt") << "# built here\n";
    fs::create_directories(root / "opt/tovin/bin");
    const struct {
        const char* name;
        fs::path program;
        std::vector<fs::path> expected;
    } cases[] = {
        {"a build tree",
         root / "build/ci/Apps/TovinApp/tovin",
         {root / "build/ci/Apps/libexec/tovin/qdrant", root / "build/ci/Apps/TovinApp/qdrant",
          root / "build/ci/qdrant/qdrant"}},
        {"an installed program",
         root / "opt/tovin/bin/tovin",
         {root / "opt/tovin/libexec/tovin/qdrant", root / "opt/tovin/bin/qdrant"}},
        {"a relative program", "tovin", {}},
        {"no program", "", {}},
    };

    // A current directory holding a development build's server must not matter.
    test::TempDir elsewhere;
    writeProgram(elsewhere / ".build/qdrant/qdrant", fs::perms::owner_all);
    std::ofstream(elsewhere / "CMakeCache.txt") << "# another tree\n";
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TovinApp::qdrantCandidates(c.program), c.expected);
    }
    fs::current_path(before);
}

}  // namespace
}  // namespace tovin
