#pragma once

#include "TovinDaemon/Web/WebLookup.h"

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tovin {

// The pages one task run has fetched, by address text, so reading a page again with other
// looked-for words costs no download. At most 12 pages; a new address beyond that pushes out the
// page kept longest ago. Any thread; every call takes the lock briefly.
class PageCache {
  public:
    static constexpr std::size_t capacity = 12;

    void keep(const WebLookup::Page& page, const std::string& url);
    std::optional<WebLookup::Page> page(const std::string& url) const;
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, WebLookup::Page> pages_;
    std::deque<std::string> order_;
};

}  // namespace tovin
