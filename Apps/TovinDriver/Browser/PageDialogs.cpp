#include "Browser/PageDialogs.h"

#include <utility>
#include <vector>

namespace tovin::driver {

namespace {

// "an alert", "3 alerts", by the dialog's type.
std::string dialogsCounted(const std::string& type, std::size_t count) {
    const std::string noun = type == "alert"     ? "alert"
                             : type == "confirm" ? "confirmation"
                                                 : "prompt";
    if (count == 1) {
        return (noun == "alert" ? "an " : "a ") + noun;
    }
    return std::to_string(count) + " " + noun + "s";
}

}  // namespace

bool PageDialogs::opened(const std::string& session, const std::string& type,
                         Clock::time_point at) {
    std::lock_guard lock(mutex_);
    // A page of its own per session; far more sessions than tabs would be a leak.
    if (sessions_.size() > 256 && !sessions_.contains(session)) {
        sessions_.erase(sessions_.begin());
    }
    Answered& answered = sessions_[session];
    answered.recent.push_back(at);
    while (answered.recent.size() > keepsOpeningAfter) {
        answered.recent.pop_front();
    }
    if (type == "beforeunload") {
        // What was typed there is lost only with the person's yes.
        if (!std::exchange(answered.mayLeave, false)) {
            ++answered.stayed;
            return false;
        }
        ++answered.byType[type];
        return true;
    }
    ++answered.byType[type.empty() ? std::string("alert") : type];
    return false;
}

void PageDialogs::allowLeaving(const std::string& session, bool allowed) {
    std::lock_guard lock(mutex_);
    if (allowed || sessions_.contains(session)) {
        sessions_[session].mayLeave = allowed;
    }
}

std::size_t PageDialogs::takeStayed(const std::string& session) {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(session);
    return found == sessions_.end() ? 0 : std::exchange(found->second.stayed, 0);
}

bool PageDialogs::keepsOpening(const std::string& session, Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(session);
    return found != sessions_.end() && found->second.recent.size() >= keepsOpeningAfter &&
           now - found->second.recent.front() <= keepsOpeningWithin;
}

std::string PageDialogs::takeLine(const std::string& session, bool left) {
    std::map<std::string, std::size_t> byType;
    std::size_t stayed = 0;
    {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(session);
        if (found == sessions_.end()) {
            return {};
        }
        byType = std::exchange(found->second.byType, {});
        stayed = std::exchange(found->second.stayed, 0);
        if (left) {
            found->second.recent.clear();
        }
    }
    std::vector<std::string> shown;
    std::size_t total = 0;
    for (const char* type : {"alert", "confirm", "prompt"}) {
        if (const auto count = byType.find(type); count != byType.end() && count->second > 0) {
            shown.push_back(dialogsCounted(type, count->second));
            total += count->second;
        }
    }
    std::string line;
    if (!shown.empty()) {
        std::string listed = shown.front();
        for (std::size_t i = 1; i < shown.size(); ++i) {
            listed += (i + 1 == shown.size() ? " and " : ", ") + shown[i];
        }
        line = "The page showed " + listed + "; Tovin closed " + (total == 1 ? "it" : "them") +
               (left ? " and left the page, which kept opening more." : ".");
    } else if (left) {
        line = leftLine;
    }
    if (const auto stay = byType.find("beforeunload"); stay != byType.end() && stay->second > 0) {
        line += std::string(line.empty() ? "" : " ") +
                "The page Tovin left asked whether to leave it; Tovin left, as you agreed.";
    }
    if (stayed > 0) {
        line += std::string(line.empty() ? "" : " ") + stayedLine;
    }
    return line;
}

}  // namespace tovin::driver
