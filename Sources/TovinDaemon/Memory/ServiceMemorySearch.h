#pragma once

#include <memory>

#include "TovinDaemon/Planners/PlannerFactory.h"

namespace tovin {

class MemoryService;

// The planner factory's recall, answered by the memory service.
class ServiceMemorySearch final : public MemorySearch {
  public:
    explicit ServiceMemorySearch(std::shared_ptr<MemoryService> service);

    std::vector<MemoryItem> recall(const std::string& request, int limit, double minimumScore,
                                   std::stop_token stop) override;

  private:
    std::shared_ptr<MemoryService> service_;
};

}  // namespace tovin
