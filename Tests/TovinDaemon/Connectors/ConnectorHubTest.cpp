#include "TovinDaemon/Connectors/ConnectorHub.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "Support/FakeAppConnection.h"
#include "Support/FakeMcpServer.h"
#include "Support/TempDir.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

using test::FakeAppConnection;

const AppToolInfo hubLookTool{"look", "Looks", R"({"type":"object"})", true};

// Makers that hand out fakes and count what they made, by kind.
struct HubFakes {
    std::mutex mutex;
    std::map<std::string, int> made;
    std::vector<std::shared_ptr<FakeAppConnection>> connections;

    ConnectorHub::Makers makers() {
        ConnectorHub::Makers table;
        for (const std::string kind : {"apps", "calendar", "reminders"}) {
            table[kind] = [this](const std::string& made_kind, const ConnectorHub::TaskFiles&) {
                auto fake = std::make_shared<FakeAppConnection>(std::vector{hubLookTool});
                // Long enough to be cut for either limit.
                fake->onCall(
                    [](const FakeAppConnection::Call&) { return std::string(20000, 'x'); });
                std::lock_guard lock(mutex);
                ++made[made_kind];
                connections.push_back(fake);
                return fake;
            };
        }
        return table;
    }
    int count(const std::string& kind) {
        std::lock_guard lock(mutex);
        return made[kind];
    }
};

ConnectorHub::Options hubOptions(HubFakes& fakes) {
    ConnectorHub::Options options;
    options.makers = fakes.makers();
    options.secret = [](const std::string&, const std::string&) { return std::nullopt; };
    options.signedIn = [](const std::string&, bool, std::stop_token) { return std::nullopt; };
    return options;
}

std::vector<std::string> hubToolConnectors(const std::vector<ConnectorTool>& tools) {
    std::vector<std::string> names;
    for (const ConnectorTool& tool : tools) {
        names.push_back(tool.connector);
    }
    return names;
}

std::string hubCallOutcome(ConnectorHub& hub, const std::string& connector) {
    try {
        return "ok " + std::to_string(text::characterCount(
                           hub.call(ConnectorCall{connector, "look", "{}", true}, {})));
    } catch (const std::exception& error) {
        return error.what();
    }
}

void writeHubFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

TEST(ConnectorHub, KindsOfEntryTheirToolsAndCalls) {
    struct Case {
        std::string name;
        std::vector<ConnectorConfig> configs;
        std::string connector;
        std::vector<std::string> listed;
        std::string outcome;
    };
    const ConnectorConfig apps{.name = "mac-apps", .builtIn = "apps"};
    const std::vector<Case> cases = {
        {"built-in kind wins over an address",
         {{.name = "mine", .url = "https://example.invalid/mcp", .builtIn = "calendar"}},
         "mine",
         {"mine"},
         "ok 6000"},
        {"desktop apps are cut at 17,000", {apps}, "mac-apps", {"mac-apps"}, "ok 17000"},
        {"unknown built-in kind",
         {{.name = "x", .builtIn = "notes"}, apps},
         "x",
         {"mac-apps"},
         "No built-in app notes"},
        {"plain http",
         {{.name = "web", .url = "http://example.com/mcp"}, apps},
         "web",
         {"mac-apps"},
         "Apps connect over https only"},
        {"an address that does not parse",
         {{.name = "web", .url = "not a url"}},
         "web",
         {},
         "Apps connect over https only"},
        {"not in the list", {apps}, "github", {"mac-apps"}, "No app named github"},
        {"a program found nowhere",
         {{.name = "tool", .command = "no-such-program-here"}},
         "tool",
         {},
         "The assistant’s helper isn’t installed"},
        {"duplicate names share the first entry's connection",
         {apps, {.name = "mac-apps", .builtIn = "calendar"}},
         "mac-apps",
         {"mac-apps", "mac-apps"},
         "ok 17000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubFakes fakes;
        ConnectorHub hub(c.configs, hubOptions(fakes));
        EXPECT_EQ(hubToolConnectors(hub.tools({})), c.listed);
        EXPECT_EQ(hubCallOutcome(hub, c.connector), c.outcome);
    }
}

// The desktop apps are the entry of the kind "apps", whatever its name.
TEST(ConnectorHub, KnowsTheDesktopAppsByTheirKind) {
    HubFakes fakes;
    ConnectorHub hub({{.name = "control-apps", .builtIn = "apps"},
                      {.name = "mac-apps", .url = "https://example.invalid/mcp"}},
                     hubOptions(fakes));
    EXPECT_TRUE(hub.isDesktopApps("control-apps"));
    EXPECT_FALSE(hub.isDesktopApps("mac-apps"));
    EXPECT_FALSE(hub.isDesktopApps("github"));
    ConnectorHub empty(std::vector<ConnectorConfig>{}, hubOptions(fakes));
    EXPECT_TRUE(empty.isDesktopApps("mac-apps")) << "a name the list does not hold";
}

TEST(ConnectorHub, DuplicateNamesOpenOneConnection) {
    HubFakes fakes;
    ConnectorHub hub({{.name = "a", .builtIn = "apps"}, {.name = "a", .builtIn = "calendar"}},
                     hubOptions(fakes));
    hub.tools({});
    hub.call(ConnectorCall{"a", "look", "{}", true}, {});
    EXPECT_EQ(fakes.count("apps"), 1);
    EXPECT_EQ(fakes.count("calendar"), 0);
}

TEST(ConnectorHub, FollowsTheFileAndReopensOnlyWhatChanged) {
    test::TempDir folder;
    const std::filesystem::path file = folder / "Connectors.json";
    HubFakes fakes;
    ConnectorHub hub(file, hubOptions(fakes));

    EXPECT_TRUE(hub.tools({}).empty());  // no file yet
    EXPECT_EQ(hubCallOutcome(hub, "cal"), "No app named cal");

    ConnectorHub::save(
        {{.name = "cal", .builtIn = "calendar"}, {.name = "rem", .builtIn = "reminders"}}, file);
    EXPECT_EQ(hubToolConnectors(hub.tools({})), (std::vector<std::string>{"cal", "rem"}));
    hub.tools({});  // unchanged: served from the gathered list
    EXPECT_EQ(fakes.count("calendar"), 1);
    EXPECT_EQ(fakes.count("reminders"), 1);

    // Edit one entry: only its connection is closed and opened again.
    ConnectorHub::save({{.name = "cal", .builtIn = "calendar"},
                        {.name = "rem", .arguments = {"x"}, .builtIn = "reminders"}},
                       file);
    EXPECT_EQ(hubToolConnectors(hub.tools({})), (std::vector<std::string>{"cal", "rem"}));
    EXPECT_EQ(fakes.count("calendar"), 1);
    EXPECT_EQ(fakes.count("reminders"), 2);
    EXPECT_FALSE(fakes.connections[0]->isClosed());
    EXPECT_TRUE(fakes.connections[1]->isClosed());

    // After close, the gathered list stays and nothing reopens until a call needs it.
    hub.close();
    EXPECT_EQ(hub.tools({}).size(), 2u);
    EXPECT_EQ(fakes.count("calendar"), 1);
    EXPECT_EQ(hubCallOutcome(hub, "cal"), "ok 6000");
    EXPECT_EQ(fakes.count("calendar"), 2);

    // One element without a name makes the whole list empty; its bytes are kept beside it.
    writeHubFile(file, R"([{"name":"cal","builtIn":"calendar"},{"command":"x"}])");
    EXPECT_TRUE(hub.tools({}).empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "Connectors.json.unreadable"));
    writeHubFile(folder / "plain", "a file, not a folder");
    EXPECT_THROW(ConnectorHub::save({}, folder / "plain/Connectors.json"), FileError);
}

TEST(ConnectorHub, WhichTakesTheFirstFolderInOrder) {
    test::TempDir folder;
    const std::vector<std::filesystem::path> folders = {folder / "homebrew", folder / "local",
                                                        folder / "usr"};
    for (const auto& each : folders) {
        std::filesystem::create_directories(each);
    }
    const auto makeProgram = [](const std::filesystem::path& path, bool executable) {
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, executable ? std::filesystem::perms::owner_all
                                                      : std::filesystem::perms::owner_read);
    };
    makeProgram(folders[1] / "npx", true);
    makeProgram(folders[2] / "npx", true);
    EXPECT_EQ(ConnectorHub::which("npx", folders), folders[1] / "npx");
    makeProgram(folders[0] / "npx", true);
    EXPECT_EQ(ConnectorHub::which("npx", folders), folders[0] / "npx");
    makeProgram(folders[0] / "plain", false);                   // not executable: passed over
    std::filesystem::create_directories(folders[1] / "plain");  // a folder: passed over
    makeProgram(folders[2] / "plain", true);
    EXPECT_EQ(ConnectorHub::which("plain", folders), folders[2] / "plain");
    EXPECT_THROW(ConnectorHub::which("missing", folders), DriverError);
}

TEST(ConnectorHub, LocalProgramGetsItsStoredSecretsOnly) {
    test::TempDir home;
    std::filesystem::create_directories(home / "bin");
    std::filesystem::create_symlink(test::fakeMcpServerPath(), home / "bin/server");
    HubFakes fakes;
    ConnectorHub::Options options = hubOptions(fakes);
    options.home = home.path();
    std::vector<std::pair<std::string, std::string>> asked;
    options.secret = [&](const std::string& connector,
                         const std::string& name) -> std::optional<std::string> {
        asked.emplace_back(connector, name);
        if (name == "AAAA_KEY") {
            return "k-1";
        }
        return std::nullopt;
    };
    ConnectorHub hub(
        {{.name = "local", .command = "~/bin/server", .secrets = {"AAAA_KEY", "AAAA_GONE"}}},
        std::move(options));
    const std::vector<ConnectorTool> tools = hub.tools({});
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0].name, "full");
    EXPECT_TRUE(tools[0].readOnly);
    EXPECT_EQ(tools[1].description, "bare");
    // The object may be cut at 6,000 characters; its sorted first keys are still there.
    const std::string text = hub.call(ConnectorCall{"local", "env", "{}", true}, {});
    EXPECT_NE(text.find(R"("AAAA_KEY":"k-1")"), std::string::npos);
    EXPECT_EQ(text.find("AAAA_GONE"), std::string::npos);
    EXPECT_EQ(asked.size(), 2u);  // looked up once, at the opening
}

TEST(ConnectorHub, ProgramThatNeverAnswersIsLeftOutAfterTheLimit) {
    ManualClock clock;
    HubFakes fakes;
    ConnectorHub::Options options = hubOptions(fakes);
    options.clock = &clock;
    const std::string server = test::fakeMcpServerPath().string();
    ConnectorHub hub({{.name = "quiet", .command = server, .arguments = {"--silent"}},
                      {.name = "fine", .command = server},
                      {.name = "cal", .builtIn = "calendar"}},
                     std::move(options));
    std::vector<ConnectorTool> tools;
    std::jthread gathering([&] { tools = hub.tools({}); });
    clock.waitForSleepers(1);  // the silent program's handshake is the first to wait
    clock.advance(std::chrono::seconds(60));
    gathering.join();
    EXPECT_EQ(hubToolConnectors(tools), (std::vector<std::string>{"fine", "fine", "fine", "cal"}));

    // A call has no limit of its own: it ends when the task stops.
    std::stop_source task;
    bool cancelled = false;
    std::jthread calling([&] {
        try {
            hub.call(ConnectorCall{"fine", "silence", "{}", true}, task.get_token());
        } catch (const Cancelled&) {
            cancelled = true;
        }
    });
    task.request_stop();
    calling.join();
    EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace tovin
