#include <nlohmann/json.hpp>

#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinComputer/Browser/PipedBrowser.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Driver/DriverLink.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin {

using namespace std::chrono_literals;

std::shared_ptr<FastBrowser> AgentComputer::browserTab(std::stop_token stop) {
    return engineFor(ready(stop), stop);
}

std::shared_ptr<FastBrowser> AgentComputer::engineFor(const Bound& bound, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        if (fast_ && !fast_->isClosed()) {
            return fast_;
        }
    }
    // The relay of the profile the bound browser runs on, remembered when it was bound: the
    // person's default browser on its own profile, or the driver's browser after a restart.
    std::filesystem::path folder;
    {
        std::lock_guard lock(mutex_);
        folder = browser_ && !browser_->profile.empty() ? browser_->profile
                                                        : profileFolder(options_.profile);
    }
    const std::string socket = PipedBrowser::socketIn(folder).string();
    for (int attempt = 0; attempt < 25; ++attempt) {
        try {
            std::shared_ptr<FastBrowser> engine =
                FastBrowser::attach(socket, bound.target, stop, clock_);
            std::lock_guard lock(mutex_);
            fast_ = engine;
            return engine;
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            // Not reachable yet: try again after the pause.
        }
        pause(200ms, stop);
    }
    throw DriverError::failed("Couldn’t connect to the browser");
}

void AgentComputer::showBrowser(std::stop_token stop) {
    const Bound bound = ready(stop);
    std::optional<int> pid = boundPid();
    if (!pid) {
        return;
    }
    call(*bound.driver, "bring_to_front", {{"pid", *pid}}, stop);
}

void AgentComputer::keepBrowserAway(bool away, std::stop_token stop) {
    std::shared_ptr<DriverLink> driver;
    int pid = 0;
    {
        std::lock_guard lock(mutex_);
        if (!driver_ || !browser_) {
            return;
        }
        driver = driver_;
        pid = browser_->pid;
    }
    call(*driver, "browser_window_state",
         {{"session", "tovin"}, {"pid", pid}, {"state", away ? "minimized" : "normal"}}, stop);
}

}  // namespace tovin
