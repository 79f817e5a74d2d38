#include "TovinDaemon/Memory/ServiceEpisodeMemory.h"

#include "TovinMemory/Service/MemoryService.h"

namespace tovin {

ServiceEpisodeMemory::ServiceEpisodeMemory(std::shared_ptr<MemoryService> service)
    : service_(std::move(service)) {}

void ServiceEpisodeMemory::recordEpisode(const Uuid& taskID, const std::string& request,
                                         const std::string& summary, std::stop_token stop) {
    service_->recordEpisode(taskID, request, summary, std::move(stop));
}

}  // namespace tovin
