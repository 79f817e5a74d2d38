#pragma once

#include <memory>
#include <thread>

#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Desktop/FileQuery.h"

namespace tovin {

// The file query on this computer, with no index to ask:
//   - by name, it walks the scope on a worker thread: links are not followed, the walk never
//     leaves the scope's file system, and hidden folders (and folders no mention ever offers:
//     node_modules, build and package folders, Library, app bundles) are not entered. A regular
//     file matches when its name contains the term as plain text, case and accents ignored (ICU
//     folding); its content change date is its modification time. Found files are handed over
//     every `batching`, and the finish comes at the walk's end.
//   - by last use, it reads the desktop's recently-used list (recently-used.xbel under
//     $XDG_DATA_HOME, through GLib): the regular files under the scope used at or after `since`,
//     their last use being the later of their visit and change in the list; newest first when
//     the query's `Spec` asks. One batch, then the finish.
// Folders are never results.
//
// Threads: as FileQuery; the worker posts to the main executor and ends with `stop`, which
// waits for it (a walk looks at its stop between two entries).
class HomeFileQuery final : public FileQuery {
  public:
    HomeFileQuery(Spec spec, std::shared_ptr<MainExecutor> main);
    ~HomeFileQuery() override;
    HomeFileQuery(const HomeFileQuery&) = delete;
    HomeFileQuery& operator=(const HomeFileQuery&) = delete;

    // Queries on the main executor given.
    static FileQueries maker(std::shared_ptr<MainExecutor> main);

    void start(Events events) override;
    void stop() override;
    void freeze() override;
    void thaw() override;
    std::size_t count() const override;
    std::optional<Item> item(std::size_t index) const override;

    struct State;

  private:
    Spec spec_;
    std::shared_ptr<MainExecutor> main_;
    std::shared_ptr<State> state_;
    std::jthread worker_;
};

}  // namespace tovin
