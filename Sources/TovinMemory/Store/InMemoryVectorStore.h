#pragma once

#include "TovinMemory/Store/DatabaseVectorStore.h"

namespace tovin {

// Points kept in memory only, lost with the object: the database store's cache with no table
// behind it. Never fails (but for a stop asked before an operation starts). Thread-safe.
class InMemoryVectorStore final : public DatabaseVectorStore {
  public:
    InMemoryVectorStore() : DatabaseVectorStore(nullptr) {}
};

}  // namespace tovin
