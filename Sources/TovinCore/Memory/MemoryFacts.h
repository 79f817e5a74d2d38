#pragma once

#include <vector>

#include "TovinCore/Memory/MemoryItem.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// What the app asks of the long-term memory: the person's facts to show, and the person's edits
// of them. The memory service implements it; the app store holds one or none.
//
// Threads: any; the app calls `remember` and `forget` off its main thread and ignores their
// failures. Each operation may throw tovin::Error when the memory cannot be reached.
class MemoryFacts {
  public:
    virtual ~MemoryFacts() = default;

    // The person's facts, newest first, with their stored dates.
    virtual std::vector<MemoryItem> facts() = 0;
    // Stores the fact, replacing one stored under the same id.
    virtual void remember(const MemoryItem& item) = 0;
    virtual void forget(const std::vector<Uuid>& ids) = 0;

  protected:
    MemoryFacts() = default;
    MemoryFacts(const MemoryFacts&) = default;
    MemoryFacts& operator=(const MemoryFacts&) = default;
};

}  // namespace tovin
