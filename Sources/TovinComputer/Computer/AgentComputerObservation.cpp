#include <nlohmann/json.hpp>

#include "TovinComputer/Browser/BrowserMapper.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Driver/DriverLink.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Actions/ActionTarget.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinCore/Agent/LookPicture.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin {

using namespace std::chrono_literals;

namespace {

constexpr std::size_t observationFileLimit = 60;
constexpr std::size_t observationRecentLimit = 8;

}  // namespace

std::string AgentComputer::snapshotID(const std::string& reference) {
    return reference.substr(0, reference.find(':'));
}

void AgentComputer::setLastRead(std::optional<std::pair<std::string, std::string>> read) {
    std::lock_guard lock(mutex_);
    if (read) {
        reads_[TaskScope::key()] = std::move(*read);
    } else {
        reads_.erase(TaskScope::key());
    }
}

std::map<std::string, ScreenSnapshot> AgentComputer::recent() const {
    std::lock_guard lock(mutex_);
    return recent_;
}

std::map<std::string, std::string> AgentComputer::fieldValues() const {
    std::lock_guard lock(mutex_);
    return fieldValues_;
}

std::vector<std::string> AgentComputer::visible(std::size_t limit) const {
    std::vector<std::string> paths;
    if (options_.visibleFiles) {
        paths = options_.visibleFiles(limit);
    } else if (options_.files) {
        paths = options_.files->files(limit);
    }
    if (paths.size() > limit) {
        paths.resize(limit);
    }
    return paths;
}

void AgentComputer::appendFiles(ScreenSnapshot& snapshot) const {
    for (auto& path : visible(observationFileLimit)) {
        snapshot.elements.push_back(
            ScreenElement::result(ScreenElement::fileRole, std::move(path)));
    }
    std::lock_guard lock(mutex_);
    if (auto read = reads_.find(TaskScope::key()); read != reads_.end()) {
        snapshot.elements.push_back(ScreenElement::result(
            ScreenElement::fileTextRole, read->second.first + ": " + read->second.second));
    }
}

ScreenSnapshot AgentComputer::closedSnapshot() {
    ScreenSnapshot snapshot;
    snapshot.title = "Tovin’s browser is closed";
    appendFiles(snapshot);
    std::lock_guard lock(mutex_);
    lastSnapshot_ = snapshot;
    lastAddress_.reset();
    return snapshot;
}

Json AgentComputer::browserState(DriverLink& driver, std::stop_token stop) {
    std::string target;
    std::string tab;
    {
        // Read after every wait: a re-binding may have moved the tab meanwhile.
        std::lock_guard lock(mutex_);
        if (browser_) {
            target = browser_->target;
            tab = browser_->tab;
        }
    }
    return call(driver, "get_browser_state", lookArguments(target, tab), stop);
}

ScreenSnapshot AgentComputer::observe(std::stop_token stop) {
    {
        std::unique_lock lock(mutex_);
        if (!browser_) {
            lock.unlock();
            return closedSnapshot();
        }
    }
    const Bound bound = ready(stop);
    Json reply;
    try {
        reply = browserState(*bound.driver, stop);
    } catch (const DriverError& error) {
        if (error.kind() != DriverError::Kind::refused ||
            error.code() != "browser_route_unavailable") {
            throw;
        }
        bool rebound = true;
        try {
            rebind(stop);
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            rebound = false;  // dropped: a restart follows, and its error is the one to report
        }
        if (!rebound) {
            restartBrowser(stop);
        }
        reply = browserState(*bound.driver, stop);
    }
    // The driver may have left a page for a tab of its own (one that kept opening dialogs).
    followTab(reply);
    ScreenSnapshot snapshot = BrowserMapper::snapshot(reply, std::nullopt);
    std::map<std::string, std::string> values = BrowserMapper::values(reply);
    {
        std::lock_guard lock(mutex_);
        if (restartNote_) {
            snapshot.elements.insert(
                snapshot.elements.begin(),
                ScreenElement("paragraph", *std::exchange(restartNote_, {}), 0, 0));
        }
    }
    appendFiles(snapshot);
    {
        std::lock_guard lock(mutex_);
        if (browser_) {
            snapshot.picture = lookPicture(browser_->tab);
        }
    }

    std::lock_guard lock(mutex_);
    fieldValues_ = std::move(values);
    lastSnapshot_ = snapshot;
    lastAddress_ = snapshot.context.url ? std::optional<std::string>(snapshot.context.url->string())
                                        : std::nullopt;
    for (const auto& element : snapshot.elements) {
        if (element.ref) {
            if (recent_.size() > observationRecentLimit) {
                recent_.clear();
            }
            recent_[snapshotID(*element.ref)] = snapshot;
            break;
        }
    }
    return snapshot;
}

std::string AgentComputer::ref(const ActionTarget& target) const {
    if (target.ref) {
        return *target.ref;
    }
    std::lock_guard lock(mutex_);
    if (!lastSnapshot_ || !target.label) {
        throw ComputerError::noTarget();
    }
    for (const auto& element : lastSnapshot_->elements) {
        if (element.ref && element.label == *target.label &&
            (!target.role || element.role == *target.role)) {
            return *element.ref;
        }
    }
    throw ComputerError::noTarget();
}

std::string AgentComputer::focusedField() const {
    std::lock_guard lock(mutex_);
    if (lastSnapshot_) {
        for (const auto& element : lastSnapshot_->elements) {
            if (element.ref && (element.role == "entry" || element.role == "password text" ||
                                element.role == "combo box")) {
                return *element.ref;
            }
        }
    }
    throw ComputerError::noTarget();
}

std::optional<std::string> AgentComputer::arrived(const std::set<std::string>& before,
                                                  std::stop_token stop) {
    for (int poll = 0; poll < 40; ++poll) {
        pause(500ms, stop);
        for (const auto& path : visible(observationFileLimit)) {
            if (before.contains(path) || !path.starts_with("~/Downloads/")) {
                continue;
            }
            if (!path.ends_with(".crdownload") && !path.ends_with(".part")) {
                return path;
            }
        }
    }
    return std::nullopt;
}

}  // namespace tovin
