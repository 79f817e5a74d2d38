#include "TovinDaemon/Browsing/BrowsingComputer.h"

#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/ScreenElement.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Approvals/ChromeAccess.h"
#include "TovinCore/Browsing/BrowseError.h"
#include "TovinCore/Browsing/BrowseGoal.h"
#include "TovinCore/Browsing/BrowserTab.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Localization/BrowserWords.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Task/TaskResult.h"
#include "TovinCore/Task/TaskStep.h"
#include "TovinDaemon/Browsing/BrowserLease.h"
#include "TovinDaemon/Browsing/ChromeTabs.h"
#include "TovinDaemon/Browsing/FastBrowse.h"
#include "TovinDaemon/Browsing/LeasedComputer.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

namespace {

// The timeline line of a browse job's place, posted to the calling task.
void sayBrowsingStep(std::string text, Date date) {
    TaskStep step;
    step.id = Uuid::random();
    step.text = std::move(text);
    step.status = TaskStep::Status::done;
    step.date = date;
    step.sender = TaskStep::Sender::assistant;
    step.icon = "safari";
    Narration::say(TaskEvent::step(std::move(step)));
}

}  // namespace

std::shared_ptr<BrowsingComputer> BrowsingComputer::make(Options options) {
    return std::shared_ptr<BrowsingComputer>(new BrowsingComputer(std::move(options)));
}

BrowsingComputer::BrowsingComputer(Options options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock::shared()) {
    if (!options_.now) {
        options_.now = &Date::now;
    }
    if (!options_.chromeSwitch) {
        options_.chromeSwitch = [] { return ChromeAccess::isEnabled(*UserDefaults::standard()); };
    }
}

std::filesystem::path BrowsingComputer::picturesFolder() {
    return AppPaths::current().applicationSupport() / "Results pages";
}

bool BrowsingComputer::endedOnAPage(std::string_view report) {
    return (report.starts_with("Finished") || report.starts_with("Stuck")) &&
           report.find("\nPage: ") != std::string_view::npos;
}

std::optional<Bytes> BrowsingComputer::frame(const Uuid& task) const {
    std::lock_guard lock(mutex_);
    if (auto found = frames_.find(task); found != frames_.end()) {
        return found->second.data;
    }
    return std::nullopt;
}

std::optional<BrowsingComputer::Frame> BrowsingComputer::latestFrame(const Uuid& task) const {
    std::lock_guard lock(mutex_);
    if (auto found = frames_.find(task); found != frames_.end()) {
        return found->second;
    }
    return std::nullopt;
}

void BrowsingComputer::keep(Bytes picture, const Uuid& task) {
    const Date at = options_.now();
    std::lock_guard lock(mutex_);
    frames_[task] = Frame{std::move(picture), at};
}

void BrowsingComputer::keep(BrowsePage page, const Uuid& task) {
    std::lock_guard lock(mutex_);
    pages_[task] = std::move(page);
}

std::optional<std::string> BrowsingComputer::lastReport() const {
    std::lock_guard lock(mutex_);
    if (auto found = reports_.find(TaskScope::key()); found != reports_.end()) {
        return found->second;
    }
    return std::nullopt;
}

void BrowsingComputer::setReport(const Uuid& task, std::string report) {
    std::lock_guard lock(mutex_);
    reports_[task] = std::move(report);
}

void BrowsingComputer::traceReport(const Uuid& task) const {
    std::string report;
    {
        std::lock_guard lock(mutex_);
        if (auto found = reports_.find(task); found != reports_.end()) {
            report = found->second;
        }
    }
    FastBrowse::trace("report: " + text::prefix(report, 400));
}

void BrowsingComputer::showResultsPage(BrowserTab& tab, std::stop_token stop) {
    const Uuid task = TaskScope::key();
    std::optional<BrowsePage> page;
    {
        std::lock_guard lock(mutex_);
        if (auto found = pages_.find(task); found != pages_.end()) {
            page = found->second;
        }
    }
    if (!page) {
        return;
    }
    const std::optional<Url> url = Url::parse(page->url);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
        return;
    }
    std::vector<TaskResult> results;
    results.push_back(TaskResult{
        .id = Uuid::random(),
        .kind = TaskResult::Kind::link,
        .title = !page->title.empty()   ? page->title
                 : !url->host().empty() ? url->host()
                                        : page->url,
        .location = *url,
    });
    if (options_.pictures) {
        std::optional<Bytes> picture = tab.screenshot(stop);
        if (!picture) {
            picture = frame(task);
        }
        if (picture) {
            const auto seconds = static_cast<long long>(std::floor(options_.now().unixSeconds()));
            const std::filesystem::path file =
                *options_.pictures / (task.string() + "-" + std::to_string(seconds) + ".jpg");
            try {
                files::createPrivateDirectories(*options_.pictures);
            } catch (const std::exception&) {
                // The write below fails as well, and the link goes out alone.
            }
            try {
                files::writeAtomically(
                    file,
                    std::string_view(reinterpret_cast<const char*>(picture->data()),
                                     picture->size()),
                    0600);
                results.push_back(TaskResult{
                    .id = Uuid::random(),
                    .kind = TaskResult::Kind::file,
                    .title = "Results page.jpg",
                    .location = Url::fromFilePath(file.string()),
                });
            } catch (const std::exception&) {
                // The picture is a bonus; the link alone still reaches the person.
            }
        }
    }
    Narration::say(TaskEvent::found(std::move(results)));
}

bool BrowsingComputer::bringForward(const Uuid& task, std::stop_token stop) {
    std::shared_ptr<BrowserTab> tab;
    {
        std::lock_guard lock(mutex_);
        if (auto found = tabs_.find(task); found != tabs_.end()) {
            tab = found->second;
        }
    }
    if (!tab) {
        return false;
    }
    if (auto engine = std::dynamic_pointer_cast<FastBrowser>(tab)) {
        engine->bringForward(stop);
    }
    return true;
}

void BrowsingComputer::forget(const Uuid& task) {
    std::lock_guard lock(mutex_);
    frames_.erase(task);
    tabs_.erase(task);
    pages_.erase(task);
    reports_.erase(task);
}

ScreenSnapshot BrowsingComputer::observe(std::stop_token stop) {
    ScreenSnapshot snapshot = options_.base->observe(stop);
    if (std::optional<std::string> report = lastReport()) {
        snapshot.elements.push_back(
            ScreenElement::result(ScreenElement::browseResultRole, std::move(*report)));
    }
    return snapshot;
}

void BrowsingComputer::perform(const ComputerAction& action, std::stop_token stop) {
    if (const auto* browsing = action.as<ComputerAction::Browse>()) {
        browse(browsing->goal, stop);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        reports_.erase(TaskScope::key());
    }
    options_.base->perform(action, stop);
}

std::string BrowsingComputer::runLoop(const std::shared_ptr<BrowserTab>& tab,
                                      const std::shared_ptr<InferenceEngine>& decider,
                                      bool inChrome, const BrowseGoal& goal, std::stop_token stop) {
    const Uuid task = TaskScope::key();
    {
        std::lock_guard lock(mutex_);
        tabs_[task] = tab;
    }
    std::optional<FastBrowse::ChromeSites> sites;
    if (inChrome) {
        sites = options_.chrome->sites();
    }
    FastBrowse loop(tab, decider, options_.gatekeeper, std::move(sites), clock_);
    loop.quick = options_.quick ? options_.quick() : nullptr;
    const std::weak_ptr<BrowsingComputer> weak = weak_from_this();
    loop.onFrame = [weak, task](const Bytes& picture) {
        if (std::shared_ptr<BrowsingComputer> self = weak.lock()) {
            self->keep(picture, task);
        }
    };
    loop.onPage = [weak, task](const BrowsePage& page) {
        if (std::shared_ptr<BrowsingComputer> self = weak.lock()) {
            self->keep(page, task);
        }
    };
    return loop.run(goal, stop);
}

void BrowsingComputer::chromeRun(const std::shared_ptr<BrowserTab>& tab,
                                 const std::shared_ptr<InferenceEngine>& decider,
                                 const BrowseGoal& goal, std::stop_token stop) {
    sayBrowsingStep(BrowserWords::named("Working in your Chrome"), options_.now());
    const std::string report = runLoop(tab, decider, true, goal, stop);
    setReport(TaskScope::key(), std::string(inChromePrefix) + report);
    if (endedOnAPage(report)) {
        showResultsPage(*tab, stop);
    }
}

void BrowsingComputer::browse(const BrowseGoal& goal, std::stop_token stop) {
    const std::shared_ptr<InferenceEngine> decider =
        options_.decider ? options_.decider() : nullptr;
    if (!decider) {
        throw BrowseError(BrowseError::Kind::noBrowser);
    }
    if (options_.chrome) {
        if (options_.chrome->isChosen()) {
            // Once Chrome is chosen nothing falls back to Tovin's browser: the person expects the
            // job where they can see it, signed in as them.
            try {
                std::shared_ptr<BrowserTab> tab = options_.chrome->tab(stop);
                if (!tab) {
                    throw BrowseError(BrowseError::Kind::chromeUnavailable);
                }
                chromeRun(tab, decider, goal, stop);
            } catch (const BrowseError& error) {
                if (error.kind() != BrowseError::Kind::chromeUnavailable) {
                    throw;
                }
                setReport(TaskScope::key(), std::string(unreachableChrome));
            }
            return;
        }
        // The choice may have been switched on since it was read.
        if (std::shared_ptr<BrowserTab> tab = options_.chrome->tab(stop)) {
            chromeRun(tab, decider, goal, stop);
            traceReport(TaskScope::key());
            return;
        }
        if (options_.chromeSwitch()) {
            sayBrowsingStep("Your Chrome isn\u2019t open, so Tovin uses its own browser",
                            options_.now());
        }
    }
    if (options_.lease) {
        takeBrowser(*options_.lease, stop);
    }
    if (!options_.tab) {
        throw BrowseError(BrowseError::Kind::noBrowser);
    }
    std::shared_ptr<BrowserTab> tab = options_.tab(stop);
    if (!tab) {
        throw BrowseError(BrowseError::Kind::noBrowser);
    }
    const std::string report = runLoop(tab, decider, false, goal, stop);
    setReport(TaskScope::key(), report);
    if (endedOnAPage(report)) {
        showResultsPage(*tab, stop);
    }
    traceReport(TaskScope::key());
}

}  // namespace tovin
