#include "TovinCore/Backend/TaskBackend.h"

namespace tovin {

void TaskBackend::setAppsOff(const std::set<std::string>&, const std::optional<Uuid>&) {}

std::optional<Bytes> TaskBackend::screen(const Uuid&) {
    return screen();
}

void TaskBackend::warmUp() {}

void TaskBackend::keepBrowserAway(bool) {}

std::string TaskBackend::replyMessage(const std::string& question, const std::string& answer) {
    return "Answer to your question \u201C" + question + "\u201D: " + answer;
}

}  // namespace tovin
