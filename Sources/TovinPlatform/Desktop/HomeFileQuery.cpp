#include "TovinPlatform/Desktop/HomeFileQuery.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <chrono>
#include "TovinPlatform/Text/Folding.h"

namespace tovin {

// What the worker and the main thread share. The worker only appends to `found` and sets
// `walked`; everything else belongs to the main thread.
struct HomeFileQuery::State {
    std::mutex mutex;
    std::vector<Item> found;  // gathered, not yet visible
    bool walked = false;

    // Main thread only.
    Events events;
    std::vector<Item> visible;
    bool stopped = false;
    bool frozen = false;
    bool finished = false;
    bool handOverWaiting = false;

    // Makes what was gathered visible and tells of it; at the walk's end, tells of the finish.
    void handOver() {
        if (stopped || finished) {
            return;
        }
        if (frozen) {
            handOverWaiting = true;
            return;
        }
        std::vector<Item> batch;
        bool done = false;
        {
            std::lock_guard lock(mutex);
            batch.swap(found);
            done = walked;
        }
        if (!batch.empty()) {
            visible.insert(visible.end(), std::make_move_iterator(batch.begin()),
                           std::make_move_iterator(batch.end()));
            if (events.progress) {
                events.progress();
            }
        }
        if (done && !stopped) {
            finished = true;
            if (events.finish) {
                events.finish();
            }
        }
    }
};

namespace {

namespace fs = std::filesystem;

constexpr text::FoldOptions kNameFolding{.caseInsensitive = true, .diacriticInsensitive = true};

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The name folded for matching; plain ASCII names skip ICU, folding alike in both.
std::string foldedName(std::string_view name) {
    if (isAscii(name)) {
        std::string lower(name);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return lower;
    }
    return text::folded(name, kNameFolding);
}

// Folders the walk never enters: hidden ones, and those whose files a mention never offers.
bool skipsFolder(std::string_view name) {
    return name.empty() || name.front() == '.' || name == "node_modules" || name == "Library" ||
           name == "DerivedData" || name == "Pods" || name.ends_with(".app");
}

Date modified(const struct stat& info) {
    return Date::fromUnix(static_cast<double>(info.st_mtim.tv_sec) +
                          static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

fs::path recentlyUsedList() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return fs::path(data) / "recently-used.xbel";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "") / ".local" / "share" / "recently-used.xbel";
}

std::optional<Date> dateOf(GDateTime* time) {
    if (time == nullptr) {
        return std::nullopt;
    }
    return Date::fromUnix(static_cast<double>(g_date_time_to_unix(time)) +
                          g_date_time_get_microsecond(time) / 1e6);
}

bool isUnder(const fs::path& path, const fs::path& scope) {
    const auto [scopeEnd, pathAt] =
        std::mismatch(scope.begin(), scope.end(), path.begin(), path.end());
    return scopeEnd == scope.end() && pathAt != path.end();
}

}  // namespace

HomeFileQuery::HomeFileQuery(Spec spec, std::shared_ptr<MainExecutor> main)
    : spec_(std::move(spec)), main_(std::move(main)), state_(std::make_shared<State>()) {}

HomeFileQuery::~HomeFileQuery() {
    stop();
}

FileQueries HomeFileQuery::maker(std::shared_ptr<MainExecutor> main) {
    return [main](const Spec& spec) { return std::make_unique<HomeFileQuery>(spec, main); };
}

void HomeFileQuery::start(Events events) {
    if (worker_.joinable() || state_->stopped) {
        return;
    }
    state_->events = std::move(events);
    std::weak_ptr<State> weak = state_;
    auto post = [main = main_, weak] {
        main->post([weak] {
            if (const auto state = weak.lock()) {
                state->handOver();
            }
        });
    };
    const Spec spec = spec_;
    const std::shared_ptr<State> state = state_;
    worker_ = std::jthread([spec, state, post](std::stop_token stop) {
        if (spec.match == Match::lastUsedSince) {
            std::vector<Item> recent;
            GBookmarkFile* list = g_bookmark_file_new();
            if (g_bookmark_file_load_from_file(list, recentlyUsedList().c_str(), nullptr)) {
                gsize count = 0;
                gchar** uris = g_bookmark_file_get_uris(list, &count);
                for (gsize i = 0; i < count && !stop.stop_requested(); ++i) {
                    gchar* file = g_filename_from_uri(uris[i], nullptr, nullptr);
                    if (file == nullptr) {
                        continue;
                    }
                    const fs::path path = fs::path(file).lexically_normal();
                    g_free(file);
                    struct stat info {};
                    if (!isUnder(path, spec.scope) || ::lstat(path.c_str(), &info) != 0 ||
                        !S_ISREG(info.st_mode)) {
                        continue;
                    }
                    const std::optional<Date> visited =
                        dateOf(g_bookmark_file_get_visited_date_time(list, uris[i], nullptr));
                    const std::optional<Date> changed =
                        dateOf(g_bookmark_file_get_modified_date_time(list, uris[i], nullptr));
                    std::optional<Date> used = visited;
                    if (changed && (!used || *changed > *used)) {
                        used = changed;
                    }
                    if (!used || *used < spec.since) {
                        continue;
                    }
                    recent.push_back(Item{path.string(), modified(info), used});
                }
                g_strfreev(uris);
            }
            g_bookmark_file_free(list);
            if (spec.newestFirst) {
                std::stable_sort(recent.begin(), recent.end(), [](const Item& a, const Item& b) {
                    return a.lastUsed > b.lastUsed;
                });
            }
            {
                std::lock_guard lock(state->mutex);
                state->found = std::move(recent);
                state->walked = true;
            }
            post();
            return;
        }

        const std::string term = foldedName(spec.term);
        struct stat root {};
        if (::stat(spec.scope.c_str(), &root) != 0) {
            {
                std::lock_guard lock(state->mutex);
                state->walked = true;
            }
            post();
            return;
        }
        using Steady = std::chrono::steady_clock;
        // The first match goes out at once; later ones gather for a batching interval.
        Steady::time_point lastHandOver = Steady::now() - spec.batching;
        std::vector<Item> batch;
        std::error_code error;
        fs::recursive_directory_iterator it(spec.scope,
                                            fs::directory_options::skip_permission_denied, error);
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            if (stop.stop_requested()) {
                return;
            }
            const fs::path& path = it->path();
            const std::string name = path.filename().string();
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) {
                continue;
            }
            if (S_ISDIR(info.st_mode)) {
                if (skipsFolder(name) || info.st_dev != root.st_dev) {
                    it.disable_recursion_pending();
                }
                continue;
            }
            if (S_ISREG(info.st_mode) && !name.starts_with('.') &&
                foldedName(name).find(term) != std::string::npos) {
                batch.push_back(Item{path.string(), modified(info), std::nullopt});
            }
            if (!batch.empty() && Steady::now() - lastHandOver >= spec.batching) {
                lastHandOver = Steady::now();
                {
                    std::lock_guard lock(state->mutex);
                    state->found.insert(state->found.end(), std::make_move_iterator(batch.begin()),
                                        std::make_move_iterator(batch.end()));
                }
                batch.clear();
                post();
            }
        }
        if (stop.stop_requested()) {
            return;
        }
        {
            std::lock_guard lock(state->mutex);
            state->found.insert(state->found.end(), std::make_move_iterator(batch.begin()),
                                std::make_move_iterator(batch.end()));
            state->walked = true;
        }
        post();
    });
}

void HomeFileQuery::stop() {
    state_->stopped = true;
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

void HomeFileQuery::freeze() {
    state_->frozen = true;
}

void HomeFileQuery::thaw() {
    state_->frozen = false;
    // Handed over from the executor, never inside the reader that thawed it.
    if (std::exchange(state_->handOverWaiting, false)) {
        main_->post([weak = std::weak_ptr<State>(state_)] {
            if (const auto state = weak.lock()) {
                state->handOver();
            }
        });
    }
}

std::size_t HomeFileQuery::count() const {
    return state_->visible.size();
}

std::optional<FileQuery::Item> HomeFileQuery::item(std::size_t index) const {
    if (index >= state_->visible.size()) {
        return std::nullopt;
    }
    return state_->visible[index];
}

}  // namespace tovin
