#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Engine/ToolSpec.h"

namespace tovin {

// An engine that can read a shared prompt start ahead of time, so later turns that begin with the
// same system text and tools do not pay for reading them again. The tool-calling planner primes it
// from its warm-up when its engine also has this interface.
class SharedStart {
  public:
    virtual ~SharedStart() = default;

    // Never throws, whatever happens (failure only means later turns read the start themselves);
    // a stopped `stop` makes it return early. May be called from any thread.
    virtual void prime(const std::string& system, const std::vector<ToolSpec>& tools,
                       std::stop_token stop) = 0;
};

}  // namespace tovin
