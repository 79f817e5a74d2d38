#include "TovinDaemon/Browsing/PersonChrome.h"

#include <utility>

#include "TovinComputer/Browser/ChromeBridge.h"
#include "TovinComputer/Browser/ChromeExtension.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Approvals/ChromeAccess.h"
#include "TovinCore/Browsing/BrowseError.h"
#include "TovinCore/Localization/BrowserWords.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {

PersonChrome::PersonChrome(Options options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock::shared()) {
    if (options_.socket.empty()) {
        options_.socket = ChromeBridge::socketPath();
    }
    if (!options_.enabled) {
        options_.enabled = [] { return chosen(); };
    }
    if (!options_.openChrome) {
        options_.openChrome = [] { ChromeExtension::openChrome(); };
    }
    if (!options_.connect) {
        options_.connect = [](const std::filesystem::path& socket) {
            return ChromeBridge::connect(socket);
        };
    }
}

bool PersonChrome::chosen() {
    return chosen(*UserDefaults::standard(), [] { return ChromeExtension::isSetUp(); });
}

bool PersonChrome::chosen(const UserDefaults& defaults,
                          const std::function<bool()>& manifestInPlace) {
    if (ChromeAccess::isEnabled(defaults)) {
        return true;
    }
    if (ChromeAccess::isDecided(defaults)) {
        return false;
    }
    return manifestInPlace();
}

FastBrowse::ChromeSites PersonChrome::standardSites() {
    return FastBrowse::ChromeSites{
        .list = [] { return ChromeAccess::sites(*UserDefaults::standard()); },
        .allow =
            [](const std::string& host) { ChromeAccess::allow(host, *UserDefaults::standard()); },
    };
}

bool PersonChrome::isChosen() {
    return options_.enabled();
}

std::shared_ptr<ChromeBridge> PersonChrome::tryConnect() {
    try {
        return options_.connect(options_.socket);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<ChromeBridge> PersonChrome::openLink() {
    std::lock_guard lock(mutex_);
    if (bridge_ && !bridge_->isClosed()) {
        return bridge_;
    }
    return nullptr;
}

std::shared_ptr<ChromeBridge> PersonChrome::link(std::stop_token stop) {
    if (std::shared_ptr<ChromeBridge> open = openLink()) {
        return open;
    }
    return connecting_.run(
        0,
        [&] {
            // A caller that finished connecting just before this one began left its link.
            if (std::shared_ptr<ChromeBridge> open = openLink()) {
                return open;
            }
            std::shared_ptr<ChromeBridge> made = tryConnect();
            if (!made) {
                Narration::say(TaskEvent::status(BrowserWords::named("Opening your Chrome")));
                options_.openChrome();
                for (int attempt = 0; attempt < options_.attempts && !made; ++attempt) {
                    if (!clock_.sleepFor(attemptPause, stop)) {
                        throw Cancelled();
                    }
                    made = tryConnect();
                }
            }
            if (!made) {
                throw BrowseError(BrowseError::Kind::chromeUnavailable);
            }
            // The extension checks every tab against them itself.
            made->allowSites(sites().list);
            std::lock_guard lock(mutex_);
            bridge_ = made;
            return made;
        },
        stop);
}

std::shared_ptr<BrowserTab> PersonChrome::tab(std::stop_token stop) {
    if (!options_.enabled()) {
        return nullptr;
    }
    std::shared_ptr<ChromeBridge> bridge = link(stop);
    const Uuid key = TaskScope::id().value_or(Uuid::random());
    std::shared_ptr<FastBrowser> kept;
    {
        std::lock_guard lock(mutex_);
        if (auto found = tabs_.find(key); found != tabs_.end()) {
            kept = found->second;
        }
    }
    if (kept && !kept->isClosed()) {
        return kept;
    }
    std::shared_ptr<FastBrowser> engine = FastBrowser::inChrome(bridge, stop);
    std::lock_guard lock(mutex_);
    tabs_[key] = engine;
    return engine;
}

void PersonChrome::closeTab(const Uuid& task) {
    std::shared_ptr<FastBrowser> engine;
    {
        std::lock_guard lock(mutex_);
        if (auto found = tabs_.find(task); found != tabs_.end()) {
            engine = std::move(found->second);
            tabs_.erase(found);
        }
    }
    if (engine) {
        engine->close();
    }
}

}  // namespace tovin
