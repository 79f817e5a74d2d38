#include "TovinApp/Shell/SceneWiring.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Walkthrough/Walkthrough.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Settings/LocalAssistant.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {
namespace {

// The run switch looks for its task this often, this many times, among tasks made at most this
// long before it began looking.
constexpr double kRunLookEvery = 0.25;
constexpr int kRunLooks = 40;
constexpr double kRunSince = 5;
constexpr double kCommandBarAfter = 2.5;

void call(const std::function<void()>& step) {
    if (step) {
        step();
    }
}

}  // namespace

SceneWiring::SceneWiring(PrototypeStore& store, Slots& kept, Services services)
    : store_(store), slots_(kept), services_(std::move(services)) {}

SceneWiring::~SceneWiring() {
    *alive_ = false;
}

void SceneWiring::later(std::function<void()> work, double seconds) {
    if (!services_.main) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    auto guarded = [alive, work = std::move(work)] {
        if (const auto still = alive.lock(); still && *still) {
            work();
        }
    };
    if (seconds <= 0) {
        services_.main->post(std::move(guarded));
    } else {
        services_.main->postAfter(
            std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)),
            std::move(guarded));
    }
}

void SceneWiring::openAfterShow(const std::string& scene) {
    // The main window is told it shows before it is put on the screen: a window opened now would
    // reach the window manager first and go behind it.
    later([this, scene] { services_.openWindow(scene); });
}

void SceneWiring::appeared() {
    call(services_.activate);
    call(services_.quickEntryShown);
    call(services_.installTextSizeKeys);
    if (!slots_.routineClock && store_.hasBackend() && services_.makeRoutineClock) {
        slots_.routineClock = services_.makeRoutineClock();
    }
    if (!slots_.notifier && services_.makeNotifier) {
        slots_.notifier = services_.makeNotifier();
    }
    if (!slots_.browserAway && store_.hasBackend() && services_.makeBrowserAway) {
        slots_.browserAway = services_.makeBrowserAway();
    }
    const std::shared_ptr<UserDefaults> defaults =
        services_.defaults ? services_.defaults : UserDefaults::standard();
    if (defaults->boolean("measureCommandBar") && services_.measureOpen) {
        later([this] {
            services_.measureOpen(measuredOpenings, [this](std::vector<double> times) {
                if (services_.print) {
                    services_.print(timingLine(times));
                }
                call(services_.quit);
            });
        });
    }
    if (!slots_.pushToTalk && services_.makePushToTalk) {
        slots_.pushToTalk = services_.makePushToTalk();
    }
    // Scripted replies need no assistant set up: the welcome window has nothing to ask.
    if (!defaults->boolean("onboardingDone") && !store_.scripted() && services_.openWindow) {
        openAfterShow("onboarding");
    }
    obeySwitches(*defaults);
}

void SceneWiring::obeySwitches(UserDefaults& defaults) {
    // Only a run that saves nothing (the sample data, the demo) may be switched to Tovin's own
    // engine for one run.
    if (!store_.savesSettings() && defaults.string("provider") == "local") {
        TovinSettings settings = store_.settings();
        settings.assistant.provider = AssistantSettings::Provider::local;
        settings.assistant.local = LocalAssistant::make(LocalAssistant::App::tovin);
        store_.setSettings(std::move(settings));
    }
    if (const std::optional<std::string> open = defaults.string("open")) {
        if ((*open == "memory" || *open == "onboarding") && services_.openWindow) {
            openAfterShow(*open);
        } else if (*open == "settings") {
            store_.setSelection(SidebarItem{SidebarItem::Kind::settings, std::nullopt});
        } else if (*open == "plugins") {
            store_.setSelection(SidebarItem{SidebarItem::Kind::plugins, std::nullopt});
        }
    }
    if (services_.mainWindowSwitches) {
        services_.mainWindowSwitches(defaults.string("specialistSheet"),
                                     defaults.string("specialist"), defaults.string("computerTab"));
    }
    call(services_.startDailyUpdateChecks);
    if (services_.stopLeftovers) {
        std::thread(services_.stopLeftovers).detach();
    }
    call(services_.startDecisionDownload);
    if (const std::optional<std::string> version = defaults.string("updateAvailable");
        version && services_.pretendUpdate) {
        services_.pretendUpdate(*version);
    }
    if (defaults.string("appearance")) {
        call(services_.activate);
    }
    if (defaults.boolean("quickCheck") && services_.quickCheck) {
        later([this] {
            services_.quickCheck([this](std::vector<std::string> lines) {
                for (const std::string& line : lines) {
                    if (services_.log) {
                        services_.log(line);
                    }
                }
                call(services_.quit);
            });
        });
    }
    if (const std::optional<std::string> text = defaults.string("tidyCheck");
        text && services_.tidyCheck) {
        const bool stay = defaults.boolean("stay");
        later([this, text = *text, stay] {
            services_.tidyCheck(text, [this, stay](std::string line) {
                if (services_.log) {
                    services_.log(line);
                }
                if (!stay) {
                    call(services_.quit);
                }
            });
        });
    }
    if (defaults.boolean("keychainCheck") && services_.keychainCheck) {
        const std::string line = services_.keychainCheck();
        if (services_.log) {
            services_.log(line);
        }
        call(services_.quit);
    }
    if (const std::optional<std::string> model = defaults.string("pingAssistant");
        model && services_.pingAssistant) {
        later([this, model = *model] {
            services_.pingAssistant(model, [this](std::string line) {
                if (services_.log) {
                    services_.log(line);
                }
                call(services_.quit);
            });
        });
    }
    if (defaults.boolean("walkthrough") && services_.walkthrough) {
        later(services_.walkthrough);
    }
    if (const std::optional<std::string> request = defaults.string("run")) {
        store_.start(*request);
        later([this, request = *request] {
            const Date now = services_.now ? services_.now() : Date::now();
            selectWhenListed(request, now.adding(-kRunSince), kRunLooks);
        });
    }
    if (const std::optional<std::string> text = defaults.string("commandBar");
        text && services_.commandBar) {
        if (const std::optional<std::string> path = defaults.string("attach");
            path && services_.attach) {
            services_.attach({Url::fromFilePath(*path)});
        }
        services_.commandBar->setText(*text);
        later([bar = services_.commandBar] { bar->show(); }, kCommandBarAfter);
    }
}

void SceneWiring::selectWhenListed(const std::string& request, Date since, int attemptsLeft) {
    if (attemptsLeft <= 0) {
        return;
    }
    later(
        [this, request, since, attemptsLeft] {
            for (const TaskEntry& task : store_.tasks()) {
                if (task.request == request && task.created >= since) {
                    store_.setSelection(SidebarItem::task(task.id()));
                    return;
                }
            }
            selectWhenListed(request, since, attemptsLeft - 1);
        },
        kRunLookEvery);
}

std::string SceneWiring::timingLine(const std::vector<double>& seconds) {
    if (seconds.empty()) {
        return "commandbar open ms: none";
    }
    std::vector<double> ms;
    ms.reserve(seconds.size());
    for (const double each : seconds) {
        ms.push_back(each * 1000);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t count = sorted.size();
    const auto p95 = static_cast<std::size_t>(std::floor(static_cast<double>(count) * 0.95));
    return fmt::format("commandbar open ms: first {:.1f} p50 {:.1f} p95 {:.1f} max {:.1f}",
                       ms.front(), sorted[count / 2], sorted[std::min(p95, count - 1)],
                       sorted.back());
}

std::string SceneWiring::standardKeychainCheck() {
    Keychain& keychain = Keychain::standard();
    constexpr std::string_view service = "Tovin keychain check";
    constexpr std::string_view account = "check";
    const bool saved = keychain.save("ok", service, account);
    const int status = keychain.lastStatus();
    const std::optional<std::string> read = keychain.read(service, account);
    keychain.remove(service, account);
    // The Secret Service is the only store on this system, so the check always speaks to the
    // current one.
    return fmt::format("keychainCheck modern=true saved={} status={} read={}",
                       saved ? "true" : "false", status, read ? *read : std::string("-"));
}

}  // namespace tovin
