#include "Support/FakeBrowserTab.h"

#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin::test {

FakeBrowserTab::FakeBrowserTab(BrowsePage current) : current_(std::move(current)) {}

void FakeBrowserTab::show(BrowsePage page) {
    std::lock_guard lock(mutex_);
    current_ = std::move(page);
}

void FakeBrowserTab::thenShow(BrowsePage page) {
    std::lock_guard lock(mutex_);
    next_.push_back(std::move(page));
}

void FakeBrowserTab::script(const std::string& url, BrowsePage page) {
    std::lock_guard lock(mutex_);
    byUrl_[url] = std::move(page);
}

void FakeBrowserTab::failNavigate(BrowseError::Kind kind) {
    std::lock_guard lock(mutex_);
    navigateFailures_.push_back(kind);
}

void FakeBrowserTab::failPerform(BrowseError::Kind kind) {
    std::lock_guard lock(mutex_);
    performFailures_.push_back(kind);
}

void FakeBrowserTab::offerPicture(Bytes picture) {
    std::lock_guard lock(mutex_);
    picture_ = std::move(picture);
}

std::vector<FakeBrowserTab::Call> FakeBrowserTab::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

BrowsePage FakeBrowserTab::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void FakeBrowserTab::navigate(const Url& url, std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{.kind = Call::Kind::navigate, .url = url});
    if (!navigateFailures_.empty()) {
        const auto kind = navigateFailures_.front();
        navigateFailures_.pop_front();
        throw BrowseError(kind);
    }
    if (const auto it = byUrl_.find(url.string()); it != byUrl_.end()) {
        current_ = it->second;
    } else {
        current_ = BrowsePage{.url = url.string(), .marker = "blank:" + url.string()};
    }
}

BrowsePage FakeBrowserTab::observe(std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{.kind = Call::Kind::observe});
    return current_;
}

bool FakeBrowserTab::freshLocked(const BrowsePage& page, const BrowseControl* control) const {
    const bool byGuard = control != nullptr && control->node &&
                         (control->kind == BrowseControl::Kind::click ||
                          control->kind == BrowseControl::Kind::select);
    if (!byGuard) {
        return page.marker == current_.marker;
    }
    const auto then = page.guards.find(*control->node);
    const auto now = current_.guards.find(*control->node);
    return then != page.guards.end() && now != current_.guards.end() && then->second == now->second;
}

bool FakeBrowserTab::isFresh(const BrowsePage& page, const BrowseControl* control,
                             std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{.kind = Call::Kind::isFresh,
                          .control = control ? std::optional(*control) : std::nullopt,
                          .pageMarker = page.marker});
    return freshLocked(page, control);
}

void FakeBrowserTab::perform(const BrowseControl& control, const BrowsePage& page,
                             const std::optional<std::string>& text, std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{
        .kind = Call::Kind::perform, .control = control, .text = text, .pageMarker = page.marker});
    if (!performFailures_.empty()) {
        const auto kind = performFailures_.front();
        performFailures_.pop_front();
        throw BrowseError(kind);
    }
    if (!freshLocked(page, &control)) {
        throw BrowseError(BrowseError::Kind::stale);
    }
    if (!next_.empty()) {
        current_ = std::move(next_.front());
        next_.pop_front();
    }
}

std::optional<Bytes> FakeBrowserTab::screenshot(std::stop_token stop) {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{.kind = Call::Kind::screenshot});
    if (stop.stop_requested() || !picture_) {
        return BrowserTab::screenshot(stop);
    }
    return picture_;
}

}  // namespace tovin::test
