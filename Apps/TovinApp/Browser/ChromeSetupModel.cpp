#include "TovinApp/Browser/ChromeSetupModel.h"

#include <stdexcept>
#include <thread>

#include "TovinCore/Approvals/ChromeAccess.h"
#include "TovinCore/Localization/BrowserWords.h"
#include "TovinDaemon/Browsing/PersonChrome.h"
#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {

ChromeSetupModel::ChromeSetupModel(Services services)
    : services_(std::move(services)), alive_(std::make_shared<ChromeSetupModel*>(this)) {
    if (!services_.main || !services_.defaults) {
        throw std::invalid_argument("ChromeSetupModel needs the executor and the defaults");
    }
    if (!services_.worker) {
        services_.worker = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    }
    if (!services_.status) {
        services_.status = [] { return ChromeExtension::status(); };
    }
    if (!services_.setUp) {
        services_.setUp = [] { ChromeExtension::setUpAndShow(); };
    }
    if (!services_.manifestInPlace) {
        services_.manifestInPlace = [] { return ChromeExtension::isSetUp(); };
    }
    if (!services_.extensionFolder) {
        services_.extensionFolder = [] { return ChromeExtension::extensionFolder(); };
    }
    browser_ = services_.browserName ? services_.browserName() : ChromeExtension::browserName();
    enabled_ = PersonChrome::chosen(*services_.defaults, services_.manifestInPlace);
    sites_ = ChromeAccess::sites(*services_.defaults);
}

std::string ChromeSetupModel::inBrowserWords(std::string_view text, std::string_view browser) {
    return BrowserWords::named(text, browser);
}

ChromeSetupModel::~ChromeSetupModel() {
    *alive_ = nullptr;
    pause_.cancel();
}

std::optional<std::filesystem::path> ChromeSetupModel::extensionFolder() const {
    return services_.extensionFolder();
}

void ChromeSetupModel::setEnabled(bool enabled) {
    const bool changes = enabled != enabled_;
    enabled_ = enabled;
    ChromeAccess::setEnabled(enabled, *services_.defaults);
    if (changes) {
        changed();
    }
}

void ChromeSetupModel::setSites(std::vector<std::string> sites) {
    ChromeAccess::setSites(sites, *services_.defaults);
    std::vector<std::string> kept = ChromeAccess::sites(*services_.defaults);
    if (kept != sites_) {
        sites_ = std::move(kept);
        changed();
    }
}

void ChromeSetupModel::refresh(std::function<void()> landed) {
    services_.worker([probe = services_.status, main = services_.main,
                      alive = std::weak_ptr<ChromeSetupModel*>(alive_),
                      landed = std::move(landed)]() mutable {
        const ChromeExtension::Status found = probe();
        main->post([alive, found, landed = std::move(landed)] {
            const auto self = alive.lock();
            if (!self || *self == nullptr) {
                return;
            }
            ChromeSetupModel& model = **self;
            const bool statusChanged = model.status_ != found;
            model.status_ = found;
            // Read again and written back: another window may have changed the list.
            model.setSites(ChromeAccess::sites(*model.services_.defaults));
            if (found == ChromeExtension::Status::connected &&
                !ChromeAccess::isDecided(*model.services_.defaults)) {
                model.setEnabled(true);
            }
            if (statusChanged) {
                model.changed();
            }
            if (landed) {
                landed();
            }
        });
    });
}

void ChromeSetupModel::watch() {
    stopWatching();
    const std::uint64_t generation = generation_;
    watching_ = true;
    changed();
    attempt(generation, 0);
}

void ChromeSetupModel::attempt(std::uint64_t generation, int made) {
    refresh([this, generation, made] {
        // The model is alive here: `refresh` lands only while it is.
        if (status_ == ChromeExtension::Status::connected) {
            // The set-up the person started reached the extension: browsing goes to Chrome.
            setEnabled(true);
            if (generation == generation_) {
                watching_ = false;
                changed();
            }
            return;
        }
        if (generation != generation_) {
            return;
        }
        if (made + 1 >= watchAttempts) {
            watching_ = false;
            changed();
            return;
        }
        pause_ = services_.main->postAfter(
            watchPause, [alive = std::weak_ptr<ChromeSetupModel*>(alive_), generation, made] {
                if (const auto self = alive.lock(); self && *self != nullptr) {
                    if ((*self)->generation_ == generation) {
                        (*self)->attempt(generation, made + 1);
                    }
                }
            });
    });
}

void ChromeSetupModel::setUp() {
    try {
        services_.setUp();
    } catch (const std::exception&) {
        problem_ = std::string(setUpFailed);
        changed();
        return;
    }
    if (problem_) {
        problem_.reset();
        changed();
    }
    watch();
}

void ChromeSetupModel::stopWatching() {
    ++generation_;
    pause_.cancel();
    if (watching_) {
        watching_ = false;
        changed();
    }
}

}  // namespace tovin
