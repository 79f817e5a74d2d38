#include <nlohmann/json.hpp>

#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Driver/DriverLink.h"
#include "TovinCore/Actions/ActionTarget.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin {

using namespace std::chrono_literals;

namespace {

bool typingRefusedWith(const DriverError& error, std::string_view code) {
    return error.kind() == DriverError::Kind::refused && error.code() == code;
}

// The elements a target may mean in `snapshot`: those with a reference, its label and, when it
// names one, its role, in snapshot order. A target without a label means none.
std::vector<std::string> typingCandidates(const std::optional<ScreenSnapshot>& snapshot,
                                          const ActionTarget& target) {
    std::vector<std::string> references;
    if (!snapshot || !target.label) {
        return references;
    }
    for (const auto& element : snapshot->elements) {
        if (element.ref && element.label == *target.label &&
            (!target.role || element.role == *target.role)) {
            references.push_back(*element.ref);
        }
    }
    return references;
}

std::optional<std::size_t> typingPosition(const std::optional<ScreenSnapshot>& snapshot,
                                          const ActionTarget& target) {
    if (!target.ref) {
        return std::nullopt;
    }
    const std::vector<std::string> candidates = typingCandidates(snapshot, target);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i] == *target.ref) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

void AgentComputer::type(const std::string& text, const std::string& reference, bool replacing,
                         const Json& page, DriverLink& driver, std::stop_token stop) {
    Json record = page.is_object() ? page : Json::object();
    record["ref"] = reference;
    record["text"] = text;
    record["mode"] = "keystrokes";
    if (replacing) {
        record["replace"] = true;
    }
    try {
        call(driver, "browser_type", record, stop);
    } catch (const DriverError& error) {
        if (!replacing || !typingRefusedWith(error, "browser_action_unavailable")) {
            throw;
        }
        bool empty = true;
        {
            std::lock_guard lock(mutex_);
            if (auto value = fieldValues_.find(reference); value != fieldValues_.end()) {
                empty = value->second.empty();
            }
        }
        if (!empty) {
            throw DriverError::failed("Couldn’t clear that field");
        }
        // The driver can't clear it, but there is nothing to clear: typing adds to nothing.
        record.erase("replace");
        call(driver, "browser_type", record, stop);
    }
}

void AgentComputer::retryingStale(const ActionTarget& target, const ElementBody& body,
                                  std::stop_token stop) {
    std::optional<ScreenSnapshot> origin;
    {
        std::lock_guard lock(mutex_);
        if (!browser_) {
            throw DriverError::failed("The browser isn’t ready");
        }
        // Fixed now: another observation may replace the last snapshot while this one waits.
        auto kept = target.ref ? recent_.find(snapshotID(*target.ref)) : recent_.end();
        origin = kept != recent_.end() ? std::optional(kept->second) : lastSnapshot_;
    }
    bool stale = false;
    try {
        const std::string reference = ref(target);
        const auto browser = currentBrowser();
        if (!browser) {
            throw DriverError::failed("The browser isn’t ready");
        }
        body(reference, browser->first, browser->second);
        return;
    } catch (const DriverError& error) {
        if (typingRefusedWith(error, "browser_ref_stale")) {
            stale = true;
        } else if (!typingRefusedWith(error, "browser_route_unavailable")) {
            throw;
        }
    }

    if (stale) {
        const ScreenSnapshot fresh = observe(stop);
        const auto originLook = origin ? origin->look() : std::nullopt;
        const auto freshLook = fresh.look();
        if (!originLook || !freshLook || *originLook != *freshLook) {
            throw ComputerError::pageChanged();
        }
        const auto position = typingPosition(origin, target);
        const std::vector<std::string> candidates = typingCandidates(fresh, target);
        if (!position || *position >= candidates.size()) {
            throw ComputerError::pageChanged();
        }
        const auto browser = currentBrowser();
        if (!browser) {
            throw ComputerError::pageChanged();
        }
        body(candidates[*position], browser->first, browser->second);
        return;
    }

    // The driver lost its route to the page: bind again (or restart), then find the element at
    // the same place on a page that still looks the same.
    std::size_t position = 0;
    if (auto found = typingPosition(origin, target)) {
        position = *found;
    } else if (target.ref) {
        throw ComputerError::noTarget();
    }
    bool rebound = false;
    for (int attempt = 0; attempt < 6 && !rebound; ++attempt) {
        pause(1s, stop);
        try {
            rebind(stop);
            rebound = true;
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
            // Tried again after the next pause; a restart follows the last one.
        }
    }
    if (!rebound) {
        restartBrowser(stop);
    }
    pause(600ms, stop);
    const auto originLook = origin ? origin->look() : std::nullopt;
    const ScreenSnapshot fresh = observe(stop);
    if (fresh.look() != originLook) {
        throw ComputerError::pageChanged();
    }
    const std::vector<std::string> candidates = typingCandidates(fresh, target);
    if (position >= candidates.size()) {
        throw ComputerError::noTarget();
    }
    const auto browser = currentBrowser();
    if (!browser) {
        throw ComputerError::noTarget();
    }
    body(candidates[position], browser->first, browser->second);
}

}  // namespace tovin
