#include "TovinApp/Window/RoutineDraft.h"

#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

void RoutineDraft::follow(const Routine& stored) {
    if (stored.id() != routine_.id()) {
        routine_ = stored;
        draft_ = stored;
        return;
    }
    Routine next = stored;
    if (draft_.request != routine_.request) {
        next.request = draft_.request;
    }
    if (draft_.schedule != routine_.schedule) {
        next.schedule = draft_.schedule;
    }
    if (draft_.nextRun != routine_.nextRun) {
        next.nextRun = draft_.nextRun;
        next.anchor.reset();
    }
    routine_ = stored;
    draft_ = std::move(next);
}

void RoutineDraft::setNextRun(Date nextRun) {
    draft_.nextRun = nextRun;
    draft_.anchor = nextRun == routine_.nextRun ? routine_.anchor : std::nullopt;
}

bool RoutineDraft::canSave() const {
    return draft_ != routine_ && !text::trimWhitespaceAndNewlines(draft_.request).empty();
}

std::optional<std::string> RoutineDraft::runNowRequest() const {
    if (text::trimWhitespaceAndNewlines(draft_.request).empty()) {
        return std::nullopt;
    }
    return draft_.request;
}

}  // namespace tovin
