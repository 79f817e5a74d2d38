// The connectors against the reference MCP servers published on npm (installed, pinned, by
// scripts/mcp-reference-servers.sh): local programs through the hub, and the HTTP client against
// the "everything" server in streamable-HTTP mode.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "Support/FakeMcpServer.h"
#include "Support/TempDir.h"
#include "TovinDaemon/Connectors/ConnectorHub.h"
#include "TovinDaemon/Connectors/RemoteApp.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

const char* const referenceNetworkVariable = "TOVIN_REFERENCE_PRIVATE_NETWORK";

struct ReferenceServers {
    fs::path node;
    fs::path everything;  // the servers' main scripts
    fs::path filesystem;
};

// The installed servers, installing them first when they are missing; nothing (with the reason)
// when npm cannot reach the registry.
std::optional<ReferenceServers> referenceServers(std::string& why) {
    const fs::path folder = fs::path(TOVIN_SOURCE_FOLDER) / ".cache/npm-servers/node_modules";
    ReferenceServers servers{"", folder / "@modelcontextprotocol/server-everything/dist/index.js",
                             folder / "@modelcontextprotocol/server-filesystem/dist/index.js"};
    try {
        servers.node = ConnectorHub::which("node", ConnectorHub::defaultProgramFolders());
    } catch (const std::exception&) {
        why = "node is not installed";
        return std::nullopt;
    }
    ChildProcess::Options install;
    install.executable = "/bin/bash";
    install.arguments = {fs::path(TOVIN_SOURCE_FOLDER) / "scripts/mcp-reference-servers.sh"};
    std::string output;
    install.output = ChildProcess::Stream::read([&](std::string_view bytes) { output += bytes; });
    install.errorToOutput = true;
    ChildProcess child(std::move(install));
    if (!child.wait().succeeded() || !fs::exists(servers.everything)) {
        why = "npm could not install the reference MCP servers: " + output;
        return std::nullopt;
    }
    return servers;
}

TEST(ReferenceServers, HubListsAndCallsLocalPrograms) {
    std::string why;
    const std::optional<ReferenceServers> servers = referenceServers(why);
    if (!servers) {
        GTEST_SKIP() << why;
    }
    test::TempDir shared;
    std::ofstream(shared / "a.txt") << "a";
    fs::create_directory(shared / "inner");

    ManualClock clock;
    ConnectorHub::Options options;
    options.clock = &clock;
    options.makers = ConnectorHub::Makers{};
    options.secret = [](const std::string& connector,
                        const std::string& name) -> std::optional<std::string> {
        if (connector == "everything" && name == "TOVIN_TEST_SECRET") {
            return "s3cret value";
        }
        return std::nullopt;
    };
    const ConnectorConfig everything{.name = "everything",
                                     .command = servers->node.string(),
                                     .arguments = {servers->everything.string(), "stdio"},
                                     .secrets = {"TOVIN_TEST_SECRET"}};
    ConnectorHub hub({{.name = "quiet",
                       .command = test::fakeMcpServerPath().string(),
                       .arguments = {"--silent"}},
                      everything,
                      {.name = "files",
                       .command = servers->node.string(),
                       .arguments = {servers->filesystem.string(), shared.path().string()}}},
                     std::move(options));

    std::vector<ConnectorTool> tools;
    std::jthread gathering([&] { tools = hub.tools({}); });
    clock.waitForSleepers(1);  // the first program never answers its handshake
    clock.advance(std::chrono::seconds(60));
    gathering.join();

    std::map<std::string, bool> readOnly;
    std::set<std::string> connectors;
    for (const ConnectorTool& tool : tools) {
        connectors.insert(tool.connector);
        readOnly[tool.connector + "/" + tool.name] = tool.readOnly;
    }
    EXPECT_EQ(connectors, (std::set<std::string>{"everything", "files"}));
    EXPECT_TRUE(readOnly.at("everything/echo"));
    EXPECT_TRUE(readOnly.at("everything/get-sum"));
    EXPECT_FALSE(readOnly.at("everything/toggle-simulated-logging"));
    EXPECT_TRUE(readOnly.count("files/list_directory"));

    EXPECT_EQ(hub.call(ConnectorCall{"everything", "echo", R"({"message":"hello"})", true}, {}),
              "Echo: hello");
    EXPECT_EQ(hub.call(ConnectorCall{"everything", "get-sum", R"({"a":2,"b":3})", true}, {}),
              "The sum of 2 and 3 is 5.");
    // The whole environment, uncut: through the connection rather than the hub.
    const std::string environment = hub.connection(everything, {})->call("get-env", "{}", {});
    EXPECT_NE(environment.find(R"("TOVIN_TEST_SECRET": "s3cret value")"), std::string::npos);

    const std::string listing = hub.call(
        ConnectorCall{"files", "list_directory",
                      R"({"path":")" + fs::canonical(shared.path()).string() + R"("})", true},
        {});
    EXPECT_NE(listing.find("[FILE] a.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("[DIR] inner"), std::string::npos) << listing;
}

// Brings up the loopback interface of a fresh network namespace (it starts down).
bool bringReferenceLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

int freeReferencePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool privateNetworksAllowed() {
    try {
        ChildProcess::Options probe;
        probe.executable = "/usr/bin/unshare";
        probe.arguments = {"--user", "--map-root-user", "--net", "/bin/true"};
        ChildProcess child(std::move(probe));
        return child.wait().succeeded();
    } catch (const std::exception&) {
        return false;
    }
}

TEST(ReferenceServers, RemoteAppSpeaksToTheEverythingServerOverHttp) {
    std::string why;
    const std::optional<ReferenceServers> servers = referenceServers(why);
    if (!servers) {
        GTEST_SKIP() << why;
    }
    const bool inside = std::getenv(referenceNetworkVariable) != nullptr;
    if (!inside && privateNetworksAllowed()) {
        // The server listens on every interface: run this test again where nothing else can
        // reach it, in a network namespace of its own.
        ChildProcess::Options again;
        again.executable = "/usr/bin/unshare";
        again.arguments = {
            "--user", "--map-root-user", "--net", fs::read_symlink("/proc/self/exe").string(),
            "--gtest_filter=ReferenceServers.RemoteAppSpeaksToTheEverythingServerOverHttp"};
        again.environmentMode = ChildProcess::EnvironmentMode::merged;
        again.environment = {{referenceNetworkVariable, "1"}};
        std::string output;
        again.output = ChildProcess::Stream::read([&](std::string_view bytes) { output += bytes; });
        again.errorToOutput = true;
        ChildProcess child(std::move(again));
        EXPECT_TRUE(child.wait().succeeded()) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    if (inside) {
        ASSERT_TRUE(bringReferenceLoopbackUp());
    }

    // Without a namespace of its own, the server is held to the loopback address.
    test::TempDir scratch;
    const fs::path loopbackOnly = scratch / "loopback-only.cjs";
    std::ofstream(loopbackOnly) << R"(const net = require("net");
const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (port, ...rest) {
  if (typeof port === "number" || typeof port === "string") {
    return listen.call(this, Number(port), "127.0.0.1", ...rest.filter((a) => typeof a === "function"));
  }
  return listen.call(this, port, ...rest);
};
)";
    const int port = freeReferencePort();
    std::mutex mutex;
    std::condition_variable listening;
    std::string log;
    ChildProcess::Options serve;
    serve.executable = servers->node;
    serve.arguments = {"--require", loopbackOnly.string(), servers->everything.string(),
                       "streamableHttp"};
    serve.environmentMode = ChildProcess::EnvironmentMode::merged;
    serve.environment = {{"PORT", std::to_string(port)}};
    serve.output = ChildProcess::Stream::read([&](std::string_view bytes) {
        std::lock_guard lock(mutex);
        log += bytes;
        listening.notify_all();
    });
    serve.errorToOutput = true;
    serve.newSession = true;
    ChildProcess server(std::move(serve));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(listening.wait_for(lock, std::chrono::seconds(60), [&] {
            return log.find("listening on port") != std::string::npos;
        })) << log;
    }

    RemoteApp app(*Url::parse("http://127.0.0.1:" + std::to_string(port) + "/mcp"), std::nullopt,
                  HttpClient(RemoteApp::connectorOptions()));
    std::map<std::string, bool> readOnly;
    for (const AppToolInfo& tool : app.listTools({})) {
        readOnly[tool.name] = tool.readOnly;
    }
    EXPECT_TRUE(readOnly.at("echo"));
    EXPECT_TRUE(readOnly.at("get-structured-content"));
    EXPECT_EQ(app.call("echo", R"({"message":"über 🚀"})", {}), "Echo: über 🚀");
    const std::string weather = app.call("get-structured-content", R"({"location":"Chicago"})", {});
    EXPECT_NE(weather.find("Light rain / drizzle"), std::string::npos) << weather;
    EXPECT_TRUE(app.sessionId().has_value());
    server.signalGroup(SIGTERM);
    server.wait();
}

}  // namespace
}  // namespace tovin
