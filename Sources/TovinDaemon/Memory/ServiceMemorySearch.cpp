#include "TovinDaemon/Memory/ServiceMemorySearch.h"

#include <algorithm>

#include "TovinMemory/Service/MemoryService.h"

namespace tovin {

ServiceMemorySearch::ServiceMemorySearch(std::shared_ptr<MemoryService> service)
    : service_(std::move(service)) {}

std::vector<MemoryItem> ServiceMemorySearch::recall(const std::string& request, int limit,
                                                    double minimumScore, std::stop_token stop) {
    return service_->recall(request, static_cast<std::size_t>(std::max(limit, 0)),
                            static_cast<float>(minimumScore), std::move(stop));
}

}  // namespace tovin
