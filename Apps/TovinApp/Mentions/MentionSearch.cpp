#include "TovinApp/Mentions/MentionSearch.h"

#include <algorithm>

#include "TovinUI/Input/FileMention.h"

namespace tovin {
namespace {

// The date of a result that has none: before every real one, so it ranks last among equals.
constexpr Date kDistantPast(-63114076800.0);

}  // namespace

MentionSearch::MentionSearch(std::shared_ptr<MainExecutor> main, FileQueries queries,
                             std::filesystem::path home, std::function<Date()> now)
    : main_(std::move(main)),
      queries_(std::move(queries)),
      home_(std::move(home)),
      now_(std::move(now)),
      self_(std::make_shared<MentionSearch*>(this)) {}

MentionSearch::~MentionSearch() {
    self_.reset();
    if (pending_) {
        pending_->cancel();
    }
    stop();
}

std::optional<std::string> MentionSearch::mention(std::string_view text) {
    return FileMention::term(text);
}

ObserverList<MentionSearch::Change>::Token MentionSearch::observe(
    std::function<void(Change)> observer) {
    return observers_.add(std::move(observer));
}

void MentionSearch::search(const std::optional<std::string>& term) {
    if (pending_) {
        pending_->cancel();
        pending_.reset();
    }
    if (!term) {
        stop();
        setResults({});
        setPhase(MentionPhase::idle());
        return;
    }
    if (phase_ == MentionPhase::idle()) {
        setPhase(MentionPhase::searching(*term));
    }
    std::weak_ptr<MentionSearch*> weak = self_;
    pending_ = main_->postAfter(debounce, [weak, term = *term] {
        if (const auto self = weak.lock()) {
            (*self)->pending_.reset();
            (*self)->start(term);
        }
    });
}

void MentionSearch::start(const std::string& term) {
    stop();
    term_ = term;
    setPhase(MentionPhase::searching(term));
    FileQuery::Spec spec;
    if (term.empty()) {
        spec.match = FileQuery::Match::lastUsedSince;
        spec.since = now_().adding(-recentSeconds);
        spec.newestFirst = true;
    } else {
        spec.match = FileQuery::Match::nameContains;
        spec.term = term;
    }
    spec.scope = home_;
    spec.batching = batching;
    std::shared_ptr<FileQuery> query = queries_(spec);
    if (!query) {
        return;
    }
    query_ = query;
    std::weak_ptr<MentionSearch*> weak = self_;
    query->start(FileQuery::Events{
        .progress =
            [weak] {
                if (const auto self = weak.lock()) {
                    (*self)->collect(false);
                }
            },
        .finish =
            [weak] {
                if (const auto self = weak.lock()) {
                    (*self)->collect(true);
                }
            },
    });
}

void MentionSearch::collect(bool finished) {
    if (!query_) {
        return;
    }
    const std::shared_ptr<FileQuery> query = query_;
    query->freeze();
    const bool byUse = term_.empty();
    std::vector<FileMention::Candidate> candidates;
    const std::size_t count = std::min(query->count(), batchLimit);
    candidates.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<FileQuery::Item> item = query->item(i);
        if (!item || item->path.empty()) {
            continue;
        }
        const std::optional<Date>& date = byUse ? item->lastUsed : item->contentChanged;
        candidates.push_back({item->path, date.value_or(kDistantPast)});
    }
    query->thaw();
    std::erase_if(candidates, [&](const FileMention::Candidate& candidate) {
        return excluded_.contains(Url::fromFilePath(candidate.path));
    });
    std::vector<Url> ranked = FileMention::rank(candidates, term_);
    if (ranked != results_) {
        setResults(std::move(ranked));
        setSelected(0);
    }
    if (finished) {
        setPhase(results_.empty() ? MentionPhase::empty(term_) : MentionPhase::done());
        stop();
    } else if (!results_.empty()) {
        setPhase(MentionPhase::done());
    }
}

void MentionSearch::stop() {
    if (!query_) {
        return;
    }
    query_->stop();
    // Released from the executor, never inside the query's own callback that may have led here.
    main_->post([ended = std::move(query_)] {});
    query_.reset();
}

void MentionSearch::moveSelection(int offset) {
    if (results_.empty()) {
        return;
    }
    const int count = static_cast<int>(results_.size());
    setSelected(((selected_ + offset) % count + count) % count);
}

std::optional<Url> MentionSearch::selectedURL() const {
    if (selected_ >= 0 && selected_ < static_cast<int>(results_.size())) {
        return results_[static_cast<std::size_t>(selected_)];
    }
    return std::nullopt;
}

void MentionSearch::setResults(std::vector<Url> results) {
    if (results == results_) {
        return;
    }
    results_ = std::move(results);
    observers_.notify(Change::results);
}

void MentionSearch::setPhase(MentionPhase phase) {
    if (phase == phase_) {
        return;
    }
    phase_ = std::move(phase);
    observers_.notify(Change::phase);
}

void MentionSearch::setSelected(int selected) {
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    observers_.notify(Change::selected);
}

}  // namespace tovin
