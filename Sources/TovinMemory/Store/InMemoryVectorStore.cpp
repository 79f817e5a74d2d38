#include "TovinMemory/Store/InMemoryVectorStore.h"

#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin {

void InMemoryVectorStore::prepare(int, std::stop_token stop) {
    throwIfStopped(stop);
}

void InMemoryVectorStore::upsert(const std::vector<VectorPoint>& points, Collection collection,
                                 std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    points_.put(points, collection);
}

std::vector<VectorHit> InMemoryVectorStore::search(std::span<const float> query,
                                                   Collection collection, const MemoryScope& scope,
                                                   std::size_t limit, std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    return points_.search(query, collection, scope, limit);
}

std::vector<VectorPoint> InMemoryVectorStore::list(Collection collection, const MemoryScope& scope,
                                                   std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    return points_.list(collection, scope);
}

void InMemoryVectorStore::remove(const std::vector<Uuid>& ids, Collection collection,
                                 std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    points_.remove(ids, collection);
}

void InMemoryVectorStore::recreate(Collection collection, int, std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    points_.clear(collection);
}

}  // namespace tovin
