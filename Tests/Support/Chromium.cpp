#include "Support/Chromium.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>

#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin::test {

struct Chromium::State {
    std::optional<ChildProcess> child;
    std::string endpoint;
    std::shared_ptr<DevToolsConnection> browser;
};

Chromium::Chromium(const std::filesystem::path& folder) : state_(std::make_unique<State>()) {
    start(folder / "chromium-profile", {});
}

Chromium::Chromium(const std::filesystem::path& userData, const std::vector<std::string>& extra)
    : state_(std::make_unique<State>()) {
    start(userData, extra);
}

void Chromium::start(const std::filesystem::path& profile, const std::vector<std::string>& extra) {
    std::filesystem::create_directories(profile);
    ChildProcess::Options options;
    options.executable = "/usr/bin/chromium";
    options.arguments = {"--user-data-dir=" + profile.string(), "--remote-debugging-port=0",
                         "--no-first-run", "--no-default-browser-check", "--headless",
                         // With a session bus present, Chromium otherwise waits on the desktop
                         // keyring before it loads a page.
                         "--password-store=basic"};
    if (geteuid() == 0) {
        options.arguments.push_back("--no-sandbox");
    }
    options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
    options.arguments.push_back("about:blank");
    options.newSession = true;
    state_->child.emplace(std::move(options));
    // Starting takes a second or two; the port file appears once the browser listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto endpoint = DevToolsConnection::endpoint(profile)) {
            state_->endpoint = *endpoint;
            break;
        }
        if (!state_->child->running()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (state_->endpoint.empty()) {
        state_->child->signalGroup(SIGKILL);
        throw std::runtime_error("chromium did not start");
    }
    state_->browser = DevToolsConnection::make(state_->endpoint);
    state_->browser->start();
}

Chromium::~Chromium() {
    if (state_->browser) {
        state_->browser->close();
    }
    // The whole group at once, helpers included, while the leader is not yet reaped (so the group
    // is still the browser's).
    state_->child->signalGroup(SIGKILL);
    state_->child->wait();
}

const std::string& Chromium::endpoint() const {
    return state_->endpoint;
}

std::string Chromium::openPage(const std::string& url) {
    auto reply = nlohmann::json::parse(
        state_->browser->call("Target.createTarget", nlohmann::json{{"url", url}}.dump(),
                              std::nullopt, std::chrono::seconds(15), {}));
    return reply.at("targetId").get<std::string>();
}

void Chromium::closePage(const std::string& targetId) {
    try {
        state_->browser->call("Target.closeTarget", nlohmann::json{{"targetId", targetId}}.dump(),
                              std::nullopt, std::chrono::seconds(15), {});
    } catch (const std::exception&) {
    }
}

}  // namespace tovin::test
