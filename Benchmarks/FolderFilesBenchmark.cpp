// What finding files costs: one folder level for the folder tree (`FolderListing::read` of a
// 10,000-entry folder with the tree's limit of 200: one listing, one sort), and the mention
// search's walk of a home folder of 100,000 files (a name query from start to its first batch
// and to its finish). The trees are made once in a temporary folder and removed at exit.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Desktop/HomeFileQuery.h"
#include "TovinUI/FolderTree/FolderListing.h"

namespace {

namespace fs = std::filesystem;

class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "tovin-bench-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void touch(const fs::path& path) {
    std::ofstream{path};
}

const fs::path& wideFolder() {
    static TemporaryFolder folder;
    static const bool made = [] {
        for (int i = 0; i < 500; ++i) {
            fs::create_directory(folder.path / ("Folder " + std::to_string(i)));
        }
        for (int i = 0; i < 9500; ++i) {
            touch(folder.path / ("photo " + std::to_string(i) + (i % 3 ? ".jpg" : ".PNG")));
        }
        return true;
    }();
    (void)made;
    return folder.path;
}

// 100,000 files in 1,000 folders two levels deep, one in 500 named like a report.
const fs::path& homeTree() {
    static TemporaryFolder home;
    static const bool made = [] {
        int file = 0;
        for (int top = 0; top < 50; ++top) {
            for (int sub = 0; sub < 20; ++sub) {
                const fs::path folder = home.path / ("Projects " + std::to_string(top)) /
                                        ("part " + std::to_string(sub));
                fs::create_directories(folder);
                for (int i = 0; i < 100; ++i, ++file) {
                    touch(folder / ((file % 500 == 7 ? "Quarterly Report " : "notes ") +
                                    std::to_string(file) + ".txt"));
                }
            }
        }
        return true;
    }();
    (void)made;
    return home.path;
}

// The benchmark's thread plays the main thread: it runs what the query posts.
class WaitingExecutor final : public tovin::MainExecutor {
  public:
    void post(Closure closure) override {
        {
            std::lock_guard lock(mutex_);
            ready_.push_back(std::move(closure));
        }
        changed_.notify_one();
    }
    Delayed postAfter(tovin::Clock::Duration, Closure closure) override {
        post(std::move(closure));
        return {};
    }
    void runOne() {
        Closure next;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !ready_.empty(); });
            next = std::move(ready_.front());
            ready_.pop_front();
        }
        next();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Closure> ready_;
};

void BM_FolderListingRead10000(benchmark::State& state) {
    const fs::path& folder = wideFolder();
    for (auto _ : state) {
        auto listing = tovin::FolderListing::read(folder, 200);
        benchmark::DoNotOptimize(listing);
    }
}
BENCHMARK(BM_FolderListingRead10000)->Unit(benchmark::kMillisecond);

void BM_HomeWalk100000(benchmark::State& state) {
    const fs::path& home = homeTree();
    auto executor = std::make_shared<WaitingExecutor>();
    double firstBatch = 0;
    double found = 0;
    for (auto _ : state) {
        tovin::FileQuery::Spec spec;
        spec.term = "report";
        spec.scope = home;
        tovin::HomeFileQuery query(spec, executor);
        bool finished = false;
        bool first = true;
        const auto started = std::chrono::steady_clock::now();
        query.start({.progress =
                         [&] {
                             if (first) {
                                 first = false;
                                 firstBatch += std::chrono::duration<double, std::milli>(
                                                   std::chrono::steady_clock::now() - started)
                                                   .count();
                             }
                         },
                     .finish = [&] { finished = true; }});
        while (!finished) {
            executor->runOne();
        }
        found = static_cast<double>(query.count());
    }
    state.counters["first_batch_ms"] =
        benchmark::Counter(firstBatch / static_cast<double>(state.iterations()));
    state.counters["found"] = found;
}
BENCHMARK(BM_HomeWalk100000)->Unit(benchmark::kMillisecond);

}  // namespace
