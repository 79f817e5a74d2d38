#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TovinPlatform/Core/Date.h"

namespace tovin {

// A search of the person's files that reports what it finds in batches: by a part of the file
// name, or by the files last used since a date. What the "@" mention search runs.
//
// Life: made with its spec, then `start` once; results gather in the background and each batch
// becomes visible at once on the main executor, followed by `progress`; when the first gathering
// is complete `finish` follows, once. `stop` ends the search: no callback runs after it returns
// and the results keep what they held. `freeze` holds the visible results still (a batch that
// comes meanwhile waits for `thaw`), so that a reader on the main thread sees one list.
//
// Threads: every member and both callbacks on the main thread (the executor the query was made
// with); the gathering runs on threads of the query's own, which end with `stop` or destruction.
class FileQuery {
  public:
    enum class Match {
        nameContains,   // the file's name contains `term`, case and accents ignored
        lastUsedSince,  // the file was last used at or after `since`
    };

    struct Spec {
        Match match = Match::nameContains;
        std::string term;
        Date since;
        // Sorted by last use, newest first; otherwise in the order found.
        bool newestFirst = false;
        // Where to search: the folder and everything under it.
        std::filesystem::path scope;
        // How often the gathered results are handed over.
        std::chrono::steady_clock::duration batching = std::chrono::milliseconds(50);
    };

    struct Item {
        std::string path;
        std::optional<Date> contentChanged;
        std::optional<Date> lastUsed;
    };

    struct Events {
        std::function<void()> progress;  // a batch became visible
        std::function<void()> finish;    // the first gathering is complete
    };

    virtual ~FileQuery() = default;

    virtual void start(Events events) = 0;
    virtual void stop() = 0;
    virtual void freeze() = 0;
    virtual void thaw() = 0;
    virtual std::size_t count() const = 0;
    // The visible result at `index`; none beyond the count.
    virtual std::optional<Item> item(std::size_t index) const = 0;
};

// Makes a query for a spec (not yet started).
using FileQueries = std::function<std::unique_ptr<FileQuery>(const FileQuery::Spec&)>;

}  // namespace tovin
