#include "Support/Chromium.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinComputer/Browser/PipedBrowser.h"

namespace tovin::test {

struct Chromium::State {
    std::unique_ptr<PipedBrowser> browser;
    std::string endpoint;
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
    std::vector<std::string> arguments = {"--user-data-dir=" + profile.string(),
                                          PipedBrowser::pipeFlag, "--no-first-run",
                                          "--no-default-browser-check", "--headless",
                                          // With a session bus present, Chromium otherwise waits
                                          // on the desktop keyring before it loads a page.
                                          "--password-store=basic"};
    if (geteuid() == 0) {
        arguments.push_back("--no-sandbox");
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back("about:blank");
    try {
        state_->browser = PipedBrowser::start("/usr/bin/chromium", std::move(arguments), profile,
                                              std::chrono::seconds(60));
    } catch (const std::exception& failure) {
        throw std::runtime_error(std::string("chromium did not start: ") + failure.what());
    }
    state_->endpoint = state_->browser->socket().string();
}

Chromium::~Chromium() {
    // The whole group at once, helpers included, while the leader is not yet reaped (so the group
    // is still the browser's).
    state_->browser->signalGroup(SIGKILL);
}

const std::string& Chromium::endpoint() const {
    return state_->endpoint;
}

std::string Chromium::call(const std::string& method, const std::string& params) {
    return state_->browser->devTools()->call(method, params, std::nullopt, std::chrono::seconds(15),
                                             {});
}

std::string Chromium::openPage(const std::string& url) {
    auto reply =
        nlohmann::json::parse(call("Target.createTarget", nlohmann::json{{"url", url}}.dump()));
    return reply.at("targetId").get<std::string>();
}

void Chromium::closePage(const std::string& targetId) {
    try {
        call("Target.closeTarget", nlohmann::json{{"targetId", targetId}}.dump());
    } catch (const std::exception&) {
    }
}

}  // namespace tovin::test
