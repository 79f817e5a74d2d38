#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Memory/MemoryFacts.h"
#include "TovinMemory/Store/VectorStore.h"

namespace tovin {

class Database;
class Embedder;

// The long-term memory: facts about the person, which the person adds, edits and removes, and one
// line per finished task ("episodes"), kept as sentence vectors in a vector store; recall finds
// the facts closest to a new request. Every entry is the person's (the person scope).
//
// Before its first use of the store the service prepares it, and a preparation that fails is tried
// again by the next operation. With a database it also keeps which embedder made the stored
// vectors (the document "memory.embedder"; none stored means the one in force made them): at the
// first preparation with another embedder it embeds every stored fact and episode again from its
// text, same ids, scopes and dates, before any other use. The entries being moved wait in the
// document "memory.move" until all are written, so a move cut short finishes at the next start.
//
// Threads: any; calls may overlap. Every operation blocks; a stop throws Cancelled (or the
// embedder's or store's own stop error). Failures of the embedder and the store pass on
// unchanged; when embedding or searching fails nothing has been written.
class MemoryService final : public MemoryFacts {
  public:
    struct Options {
        // Where the embedder record and a move under way are kept; none: neither is kept.
        std::shared_ptr<Database> database;
        // The time given to episodes and to recalled facts; the system clock when empty.
        std::function<Date()> now;
    };

    MemoryService(std::shared_ptr<VectorStore> store, std::shared_ptr<Embedder> embedder,
                  Options options);
    MemoryService(std::shared_ptr<VectorStore> store, std::shared_ptr<Embedder> embedder);

    // Stores the fact with its text trimmed, replacing one with the same id; a blank text stores
    // nothing.
    void remember(const MemoryItem& item, std::stop_token stop);
    // The person's facts, newest first, with their stored dates.
    std::vector<MemoryItem> facts(std::stop_token stop);
    // Removes these facts; ids not stored are no error. Prepares nothing, embeds nothing.
    void forget(const std::vector<Uuid>& ids, std::stop_token stop);
    // At most `limit` facts closest to `request`, best first, each scoring at least
    // `minimumScore`, dated now. The limit applies before the threshold.
    std::vector<MemoryItem> recall(const std::string& request, std::size_t limit,
                                   float minimumScore, std::stop_token stop);
    // Keeps request + " → " + summary as the task's episode, replacing an earlier one.
    void recordEpisode(const Uuid& taskID, const std::string& request, const std::string& summary,
                       std::stop_token stop);
    // The texts of the episodes closest to `request`, best first, no threshold.
    std::vector<std::string> similarEpisodes(const std::string& request, std::size_t limit,
                                             std::stop_token stop);

    // Where the memories are kept.
    const std::shared_ptr<VectorStore>& store() const { return store_; }

    // MemoryFacts, for the app: the same operations without a stop.
    std::vector<MemoryItem> facts() override;
    void remember(const MemoryItem& item) override;
    void forget(const std::vector<Uuid>& ids) override;

  private:
    void prepare(const std::stop_token& stop);
    void moveToEmbedder(const std::stop_token& stop);
    std::vector<float> embedOne(const std::string& text, const std::stop_token& stop);
    Date now() const;

    std::shared_ptr<VectorStore> store_;
    std::shared_ptr<Embedder> embedder_;
    Options options_;
    std::mutex preparing_;
    std::atomic<bool> prepared_{false};
};

}  // namespace tovin
