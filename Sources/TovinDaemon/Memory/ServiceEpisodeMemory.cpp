#include "TovinDaemon/Memory/ServiceEpisodeMemory.h"

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinDaemon/Memory/EpisodeSummary.h"
#include "TovinMemory/Service/MemoryService.h"

namespace tovin {

ServiceEpisodeMemory::ServiceEpisodeMemory(std::shared_ptr<MemoryService> service)
    : service_(std::move(service)) {}

void ServiceEpisodeMemory::recordEpisode(const Uuid& taskID, const std::string& request,
                                         const std::string& summary, std::stop_token stop) {
    // The memory's table is a stored text that later searches read, as a task's row is: what the
    // person typed for a sign-in stays out of it, and a whole document of an answer stays out too.
    service_->recordEpisode(taskID, TaskSecrets::redact(request), EpisodeSummary::of(summary),
                            std::move(stop));
}

}  // namespace tovin
