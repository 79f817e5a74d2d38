#include "TovinDaemon/Loop/CompletionChecker.h"

namespace tovin {

std::optional<std::string> ChoosingChecker::missing(const std::string& request,
                                                    const std::string& summary,
                                                    const ScreenSnapshot& snapshot,
                                                    std::stop_token stop) const {
    if (online_ && online_()) {
        return std::nullopt;
    }
    if (!local_) {
        return std::nullopt;
    }
    return local_->missing(request, summary, snapshot, std::move(stop));
}

std::shared_ptr<const CompletionChecker> ChoosingChecker::orNil() const {
    if (!local_ && !(online_ && online_())) {
        return nullptr;
    }
    return std::make_shared<ChoosingChecker>(*this);
}

}  // namespace tovin
