#include "TovinDaemon/Web/PageCache.h"

#include <algorithm>

namespace tovin {

void PageCache::keep(const WebLookup::Page& page, const std::string& url) {
    std::lock_guard lock(mutex_);
    auto found = pages_.find(url);
    if (found != pages_.end()) {
        // Keeping an address again replaces its page and pushes out nothing else.
        found->second = page;
        return;
    }
    while (pages_.size() >= capacity && !order_.empty()) {
        pages_.erase(order_.front());
        order_.pop_front();
    }
    pages_.emplace(url, page);
    order_.push_back(url);
}

std::optional<WebLookup::Page> PageCache::page(const std::string& url) const {
    std::lock_guard lock(mutex_);
    auto found = pages_.find(url);
    if (found == pages_.end())
        return std::nullopt;
    return found->second;
}

std::size_t PageCache::size() const {
    std::lock_guard lock(mutex_);
    return pages_.size();
}

}  // namespace tovin
