#pragma once

#include <stop_token>
#include <string>

#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// What a task run leaves in long-term memory: one line per finished task. The memory service
// implements it. Called from the tasks' threads, for several tasks at once.
class EpisodeMemory {
  public:
    virtual ~EpisodeMemory() = default;

    // Keeps request + " → " + summary as the task's episode, replacing an earlier one of the same
    // task; the summary is the task's answer as it came, which the memory keeps only the masked
    // beginning of. May throw; returns early (or throws Cancelled) once `stop` is requested.
    virtual void recordEpisode(const Uuid& taskID, const std::string& request,
                               const std::string& summary, std::stop_token stop) = 0;
};

}  // namespace tovin
