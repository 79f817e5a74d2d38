#pragma once

#include <memory>

#include "TovinDaemon/Memory/EpisodeMemory.h"

namespace tovin {

class MemoryService;

// The task runner's episodes, kept by the memory service: the request and the answer's summary
// (EpisodeSummary) with the run's sign-in values masked.
class ServiceEpisodeMemory final : public EpisodeMemory {
  public:
    explicit ServiceEpisodeMemory(std::shared_ptr<MemoryService> service);

    void recordEpisode(const Uuid& taskID, const std::string& request, const std::string& summary,
                       std::stop_token stop) override;

  private:
    std::shared_ptr<MemoryService> service_;
};

}  // namespace tovin
