#pragma once

// Header-only: the hub lives in the back-end library, which only the back end's test programs
// link, so this fake cannot be compiled into the shared support library.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Support/FakeAppConnection.h"
#include "TovinDaemon/Connectors/AppFrames.h"
#include "TovinDaemon/Connectors/ConnectorHub.h"

namespace tovin::test {

// A scripted connection that also keeps screenshots per task, as the desktop-apps connector does.
class FramedAppConnection final : public FakeAppConnection, public AppFrames {
  public:
    using FakeAppConnection::FakeAppConnection;

    void keepFrame(const Uuid& task, AppFrame frame) {
        std::lock_guard lock(framesMutex_);
        frames_[task] = std::move(frame);
    }
    std::optional<AppFrame> latestFrame(const Uuid& task) override {
        std::lock_guard lock(framesMutex_);
        auto found = frames_.find(task);
        return found == frames_.end() ? std::nullopt : std::optional<AppFrame>(found->second);
    }
    void forget(const Uuid& task) override {
        std::lock_guard lock(framesMutex_);
        frames_.erase(task);
    }

  private:
    std::mutex framesMutex_;
    std::map<Uuid, AppFrame> frames_;
};

// A real ConnectorHub over a fixed list of built-in entries whose makers hand out scripted
// connections: one FakeAppConnection per kind ("apps" gets a FramedAppConnection), made before the
// hub so that a test can script it, and handed out every time the hub opens that kind (a closed
// fake stays closed). Secrets and signed-in tokens are never found.
//
//     FakeConnectorHub fake({{.name = "mac-apps", .builtIn = "apps"}},
//                           {{"apps", {{"look", "Looks", "{}", true}}}});
//     fake.app("apps").reply("look", "a window");
//     ConnectorHub& hub = fake.hub();
class FakeConnectorHub {
  public:
    static constexpr const char* kinds[] = {"apps", "calendar", "reminders"};

    explicit FakeConnectorHub(std::vector<ConnectorConfig> configs,
                              std::map<std::string, std::vector<AppToolInfo>> tools = {}) {
        ConnectorHub::Makers makers;
        for (const std::string kind : kinds) {
            std::vector<AppToolInfo> offered =
                tools.count(kind) ? tools.at(kind) : std::vector<AppToolInfo>{};
            std::shared_ptr<FakeAppConnection> fake =
                kind == "apps" ? std::make_shared<FramedAppConnection>(std::move(offered))
                               : std::make_shared<FakeAppConnection>(std::move(offered));
            fakes_[kind] = fake;
            makers[kind] = [this, fake](const std::string& made, const ConnectorHub::TaskFiles&) {
                std::lock_guard lock(mutex_);
                ++made_[made];
                return std::shared_ptr<AppConnection>(fake);
            };
        }
        ConnectorHub::Options options;
        options.makers = std::move(makers);
        options.secret = [](const std::string&, const std::string&) { return std::nullopt; };
        options.signedIn = [](const std::string&, bool, std::stop_token) { return std::nullopt; };
        hub_ = std::make_unique<ConnectorHub>(std::move(configs), std::move(options));
    }

    ConnectorHub& hub() { return *hub_; }
    FakeAppConnection& app(const std::string& kind) { return *fakes_.at(kind); }
    FramedAppConnection& apps() { return static_cast<FramedAppConnection&>(*fakes_.at("apps")); }
    // How often the hub opened a connection of `kind`.
    int made(const std::string& kind) const {
        std::lock_guard lock(mutex_);
        auto found = made_.find(kind);
        return found == made_.end() ? 0 : found->second;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, int> made_;
    std::map<std::string, std::shared_ptr<FakeAppConnection>> fakes_;
    std::unique_ptr<ConnectorHub> hub_;  // last: closed before the fakes go
};

}  // namespace tovin::test
