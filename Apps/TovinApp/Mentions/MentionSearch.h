#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Concurrency/ObserverList.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Desktop/FileQuery.h"
#include "TovinUI/Input/MentionPhase.h"

namespace tovin {

// The search behind the "@" mention of a request being typed: given the term being typed, it
// searches the home folder (by name, or the files used in the past week for an empty term), ranks
// what comes back and offers at most six files, with a phase for the list to show and the index
// of the highlighted one. It draws nothing; the field that owns it feeds it every change of its
// text and draws `results`, `phase` and `selected` with a MentionList.
//
// Typing is debounced: a query starts only for a term left unchanged for `debounce`. Each batch
// of the query reads at most `batchLimit` results with the query frozen. A query ends at its
// finish, at the next term's start, or with `search(nullopt)`; after its finish the list no
// longer follows the disk until the term changes. Nothing is reported to the person: a search
// that finds nothing ends in `empty(term)`.
//
// Observers are told of each of `results`, `phase` and `selected` only when it really changes.
//
// Threads: the main thread (the executor given) only. The delayed start and the query's
// callbacks hold the search weakly: once it is destroyed they do nothing.
class MentionSearch {
  public:
    enum class Change { results, phase, selected };

    static constexpr Clock::Duration debounce = std::chrono::milliseconds(90);
    static constexpr Clock::Duration batching = std::chrono::milliseconds(50);
    static constexpr std::size_t batchLimit = 400;
    // An empty term offers the files last used in this many seconds (a week).
    static constexpr double recentSeconds = 604800;

    // `queries` makes the file queries (the desktop's: HomeFileQuery), `home` is their scope and
    // `now` dates the week for an empty term.
    MentionSearch(std::shared_ptr<MainExecutor> main, FileQueries queries,
                  std::filesystem::path home, std::function<Date()> now = &Date::now);
    ~MentionSearch();
    MentionSearch(const MentionSearch&) = delete;
    MentionSearch& operator=(const MentionSearch&) = delete;

    // The mention term being typed at the end of `text` (FileMention::term).
    static std::optional<std::string> mention(std::string_view text);

    // Starts, restarts (after the debounce) or, with none, ends the search.
    void search(const std::optional<std::string>& term);
    // Moves the highlight by `offset`, wrapping around; nothing without results.
    void moveSelection(int offset);
    std::optional<Url> selectedURL() const;

    const std::vector<Url>& results() const { return results_; }
    const MentionPhase& phase() const { return phase_; }
    int selected() const { return selected_; }
    // Files never offered (the attached ones); set by the owner, not observed.
    const std::set<Url>& excluded() const { return excluded_; }
    void setExcluded(std::set<Url> excluded) { excluded_ = std::move(excluded); }

    [[nodiscard]] ObserverList<Change>::Token observe(std::function<void(Change)> observer);

  private:
    void start(const std::string& term);
    void collect(bool finished);
    void stop();
    void setResults(std::vector<Url> results);
    void setPhase(MentionPhase phase);
    void setSelected(int selected);

    std::shared_ptr<MainExecutor> main_;
    FileQueries queries_;
    std::filesystem::path home_;
    std::function<Date()> now_;
    std::vector<Url> results_;
    MentionPhase phase_ = MentionPhase::idle();
    int selected_ = 0;
    std::set<Url> excluded_;
    std::shared_ptr<FileQuery> query_;
    std::optional<MainExecutor::Delayed> pending_;
    std::string term_;
    ObserverList<Change> observers_;
    // What the delayed start and the query's callbacks hold weakly.
    std::shared_ptr<MentionSearch*> self_;
};

}  // namespace tovin
