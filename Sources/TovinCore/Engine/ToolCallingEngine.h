#pragma once

#include <stop_token>
#include <vector>

#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/AgentReply.h"
#include "TovinCore/Engine/ToolSpec.h"

namespace tovin {

// Tool calling: a conversation and the tools on offer go in, one model turn comes out. The
// tool-calling planner uses it for every step of a task.
//
// Threads: shared among the running tasks like InferenceEngine; overlapping calls must work.
// Cancellation: a stopped `stop` makes respond() give up promptly and throw Cancelled; any other
// failure throws the engine's own error, which the caller treats as a failed model call.
class ToolCallingEngine {
  public:
    virtual ~ToolCallingEngine() = default;

    // One model turn over the whole conversation with `tools` offered. `webTools` lets the model's
    // service search and fetch pages on its own side (counted in the reply's webSearches and
    // pagesRead). An engine that must keep the conversation within its context window fits the
    // messages and tools itself.
    //
    // Streaming: when the calling task has a sink bound (Streaming::onText(), read once at the
    // start of the call on the calling thread), the engine asks for a streamed reply and passes
    // draft text, thinking, status lines and file-writing progress to the sink as they come. The
    // returned reply still holds the whole turn. The sink may be called from a reader thread,
    // but every thread the engine started for the call must have finished calling it before
    // respond() returns or throws, cancellation included: once respond() is over, the caller may
    // tear down whatever its sink writes to.
    virtual AgentReply respond(const std::vector<AgentMessage>& messages,
                               const std::vector<ToolSpec>& tools, bool webTools, int maxTokens,
                               std::stop_token stop) = 0;
};

}  // namespace tovin
