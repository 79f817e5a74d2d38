#include "TovinMemory/Service/MemoryService.h"

#include <algorithm>
#include <cmath>

#include "TovinCore/Engine/Embedder.h"
#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

constexpr std::string_view embedderDocument = "memory.embedder";
constexpr std::string_view moveDocument = "memory.move";
// Texts embedded per call while moving to another embedder.
constexpr std::size_t memoryMoveBatch = 64;

struct MovingEntry {
    Collection collection;
    VectorPoint point;  // without its vector
};

Json movingEntriesJson(const std::vector<MovingEntry>& entries) {
    Json list = Json::array();
    for (const MovingEntry& entry : entries) {
        list.push_back({{"collection", collectionName(entry.collection)},
                        {"id", entry.point.id.string()},
                        {"scope", entry.point.scope.key()},
                        {"text", entry.point.text},
                        {"updated", entry.point.updated.secondsSinceReference()}});
    }
    return Json{{"entries", std::move(list)}};
}

// Entries that no longer read are left out: what cannot be read cannot be moved either.
std::vector<MovingEntry> movingEntriesFrom(const Json& json) {
    std::vector<MovingEntry> entries;
    if (!json.is_object() || !json.contains("entries") || !json["entries"].is_array()) {
        return entries;
    }
    for (const Json& item : json["entries"]) {
        if (!item.is_object()) {
            continue;
        }
        auto text = [&](const char* key) {
            auto found = item.find(key);
            return found != item.end() && found->is_string() ? found->get<std::string>()
                                                             : std::string();
        };
        auto collection = collectionNamed(text("collection"));
        auto id = Uuid::parse(text("id"));
        auto scope = MemoryScope::fromKey(text("scope"));
        auto updated = item.find("updated");
        if (!collection || !id || !scope || !item.contains("text") || !item["text"].is_string() ||
            updated == item.end() || !updated->is_number()) {
            continue;
        }
        entries.push_back(
            {*collection,
             VectorPoint{*id, {}, *scope, text("text"), Date(updated->get<double>())}});
    }
    return entries;
}

}  // namespace

MemoryService::MemoryService(std::shared_ptr<VectorStore> store, std::shared_ptr<Embedder> embedder,
                             Options options)
    : store_(std::move(store)), embedder_(std::move(embedder)), options_(std::move(options)) {}

MemoryService::MemoryService(std::shared_ptr<VectorStore> store, std::shared_ptr<Embedder> embedder)
    : MemoryService(std::move(store), std::move(embedder), Options{}) {}

Date MemoryService::now() const {
    return options_.now ? options_.now() : Date::now();
}

void MemoryService::prepare(const std::stop_token& stop) {
    if (prepared_.load(std::memory_order_acquire)) {
        return;
    }
    // One preparation at a time: a move to another embedder must finish before anything reads or
    // writes the collections.
    std::lock_guard lock(preparing_);
    if (prepared_.load(std::memory_order_relaxed)) {
        return;
    }
    store_->prepare(embedder_->dimensions(), stop);
    if (options_.database) {
        moveToEmbedder(stop);
    }
    prepared_.store(true, std::memory_order_release);
}

void MemoryService::moveToEmbedder(const std::stop_token& stop) {
    Database& database = *options_.database;
    const Json current{{"name", embedder_->name()}, {"dimensions", embedder_->dimensions()}};
    std::optional<Json> pending = database.document<Json>(moveDocument);
    if (pending && pending->is_null()) {
        pending.reset();
    }
    if (!pending) {
        std::optional<Json> recorded = database.document<Json>(embedderDocument);
        if (recorded && *recorded == current) {
            return;
        }
        if (!recorded || recorded->is_null()) {
            // Stored before any record was kept: made by the embedder in force.
            database.setDocument(embedderDocument, current);
            return;
        }
        std::vector<MovingEntry> entries;
        for (Collection collection : allCollections) {
            for (VectorPoint& point : store_->list(collection, MemoryScope::person(), stop)) {
                point.vector.clear();
                entries.push_back({collection, std::move(point)});
            }
        }
        pending = movingEntriesJson(entries);
        database.setDocument(moveDocument, *pending);
    }
    const std::vector<MovingEntry> entries = movingEntriesFrom(*pending);
    for (Collection collection : allCollections) {
        store_->recreate(collection, embedder_->dimensions(), stop);
    }
    for (Collection collection : allCollections) {
        std::vector<const MovingEntry*> ofCollection;
        for (const MovingEntry& entry : entries) {
            if (entry.collection == collection) {
                ofCollection.push_back(&entry);
            }
        }
        for (std::size_t start = 0; start < ofCollection.size(); start += memoryMoveBatch) {
            const std::size_t end = std::min(ofCollection.size(), start + memoryMoveBatch);
            std::vector<std::string> texts;
            for (std::size_t i = start; i < end; ++i) {
                texts.push_back(ofCollection[i]->point.text);
            }
            std::vector<std::vector<float>> vectors = embedder_->embed(texts, stop);
            if (vectors.size() != texts.size()) {
                throw Error("The embedder returned a different number of vectors than texts.");
            }
            std::vector<VectorPoint> points;
            for (std::size_t i = start; i < end; ++i) {
                VectorPoint point = ofCollection[i]->point;
                point.vector = std::move(vectors[i - start]);
                points.push_back(std::move(point));
            }
            store_->upsert(points, collection, stop);
        }
    }
    database.setDocument(embedderDocument, current);
    database.setDocument(moveDocument, Json());
}

std::vector<float> MemoryService::embedOne(const std::string& text, const std::stop_token& stop) {
    std::vector<std::vector<float>> vectors = embedder_->embed({text}, stop);
    if (vectors.empty()) {
        throw Error("The embedder returned no vector.");
    }
    return std::move(vectors.front());
}

void MemoryService::remember(const MemoryItem& item, std::stop_token stop) {
    prepare(stop);
    std::string text = text::trimWhitespaceAndNewlines(item.text);
    if (text.empty()) {
        return;
    }
    std::vector<float> vector = embedOne(text, stop);
    store_->upsert({VectorPoint{item.id, std::move(vector), MemoryScope::person(), std::move(text),
                                item.updated}},
                   Collection::memories, stop);
}

std::vector<MemoryItem> MemoryService::facts(std::stop_token stop) {
    prepare(stop);
    std::vector<MemoryItem> items;
    for (VectorPoint& point : store_->list(Collection::memories, MemoryScope::person(), stop)) {
        items.push_back(
            MemoryItem{point.id, std::move(point.text), MemoryItem::Source::you, point.updated});
    }
    return items;
}

void MemoryService::forget(const std::vector<Uuid>& ids, std::stop_token stop) {
    store_->remove(ids, Collection::memories, stop);
}

std::vector<MemoryItem> MemoryService::recall(const std::string& request, std::size_t limit,
                                              float minimumScore, std::stop_token stop) {
    prepare(stop);
    const std::vector<float> query = embedOne(request, stop);
    const Date date = now();
    std::vector<MemoryItem> items;
    for (VectorHit& hit :
         store_->search(query, Collection::memories, MemoryScope::person(), limit, stop)) {
        // A NaN fails this comparison and is dropped.
        if (hit.score >= minimumScore) {
            items.push_back(MemoryItem{hit.id, std::move(hit.text), MemoryItem::Source::you, date});
        }
    }
    return items;
}

void MemoryService::recordEpisode(const Uuid& taskID, const std::string& request,
                                  const std::string& summary, std::stop_token stop) {
    prepare(stop);
    std::string text = request + " \u2192 " + summary;
    std::vector<float> vector = embedOne(text, stop);
    store_->upsert(
        {VectorPoint{taskID, std::move(vector), MemoryScope::person(), std::move(text), now()}},
        Collection::episodes, stop);
}

std::vector<std::string> MemoryService::similarEpisodes(const std::string& request,
                                                        std::size_t limit, std::stop_token stop) {
    prepare(stop);
    const std::vector<float> query = embedOne(request, stop);
    std::vector<std::string> texts;
    for (VectorHit& hit :
         store_->search(query, Collection::episodes, MemoryScope::person(), limit, stop)) {
        texts.push_back(std::move(hit.text));
    }
    return texts;
}

std::vector<MemoryItem> MemoryService::facts() {
    return facts(std::stop_token());
}

void MemoryService::remember(const MemoryItem& item) {
    remember(item, std::stop_token());
}

void MemoryService::forget(const std::vector<Uuid>& ids) {
    forget(ids, std::stop_token());
}

}  // namespace tovin
