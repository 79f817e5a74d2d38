#include "TovinApp/LocalModels/LiveAssistantDownloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "Support/QueueExecutor.h"
#include "Support/TempDir.h"
#include "TovinApp/LocalModels/ScriptedDownloader.h"
#include "TovinInfer/Models/ModelDownloader.h"
#include "TovinPlatform/Http/HttpError.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Step = test::ScriptedDownloader::Step;

// One manager over a scripted downloader, a queue for the main thread and a folder of files.
struct DownloadsBench {
    DownloadsBench() = default;

    LiveAssistantDownloads& make() {
        LiveAssistantDownloads::Services services;
        services.main = main;
        services.download = [this](const LocalModel& model, const auto& progress,
                                   std::stop_token stop) { downloader(model, progress, stop); };
        services.removeFiles = [this](const LocalModel& model) {
            fs::remove_all(downloader.folderOf(model.id));
        };
        services.catalogue = [this] { return catalogue; };
        services.reloadCatalogue = [this] { ++reloads; };
        services.decisionInstalled = [this] { return decisionInstalled; };
        services.decisionDownload = decider;
        services.hardware = ComputerHardware("Test", 16, 100, 12);
        services.isDownloaded = [this](const LocalModel& model) {
            return fs::exists(downloader.folderOf(model.id) / "config.json");
        };
        services.sizeOnDisk = [](const LocalModel&) { return 1.5; };
        services.freeSpace = [this] {
            std::unique_lock lock(gateMutex);
            ++snapshots;
            gateOpened.notify_all();
            gateOpened.wait(lock, [this] { return !holdSnapshots; });
            return 50.0;
        };
        services.runtimeReady = [] { return false; };
        downloads = std::make_unique<LiveAssistantDownloads>(std::move(services));
        return *downloads;
    }

    // Runs the main thread until the model's download has ended.
    void settle(const LocalModel& model) {
        main->runUntil([&] { return !downloads->running(model.id); });
    }
    // Waits until `count` snapshots have reached the disk's free space (they post nothing before).
    void awaitSnapshots(int count) {
        std::unique_lock lock(gateMutex);
        gateOpened.wait(lock, [&] { return snapshots.load() >= count; });
    }
    void releaseSnapshots() {
        std::lock_guard lock(gateMutex);
        holdSnapshots = false;
        gateOpened.notify_all();
    }

    test::TempDir folder;
    test::ScriptedDownloader downloader{folder.path()};
    std::shared_ptr<test::QueueExecutor> main = std::make_shared<test::QueueExecutor>();
    LocalModel m{.id = "m", .name = "M", .repo = "owner/m", .size = 2, .rank = 1};
    LocalModel n{.id = "n", .name = "N", .repo = "owner/n", .size = 3};
    LocalModel decider{
        .id = "owner/decider", .name = "Oska", .repo = "owner/decider", .size = 0.85};
    std::vector<LocalModel> catalogue{m, n};
    bool decisionInstalled = true;
    int reloads = 0;
    std::atomic<int> snapshots{0};
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool holdSnapshots = false;
    std::unique_ptr<LiveAssistantDownloads> downloads;  // last: its threads end first
};

// What a scenario leaves behind.
struct Observed {
    std::vector<int> versions;  // `version` at the scenario's marks, the end last
    std::optional<std::string> problem;
    int thens = 0;
    bool thenSawTheEnd = false;
    std::vector<std::string> calls;  // the downloader's, sorted
    std::optional<double> fraction;
    std::optional<double> gigabytes;
    std::vector<std::string> firstRunning;  // running when `running` was first told
    int told = 0;
    bool fileLeft = false;

    friend bool operator==(const Observed&, const Observed&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Observed& seen) {
        out << "versions";
        for (int version : seen.versions) {
            out << " " << version;
        }
        out << "; problem " << seen.problem.value_or("none") << "; thens " << seen.thens
            << (seen.thenSawTheEnd ? " after the end" : "") << "; calls";
        for (const auto& call : seen.calls) {
            out << " " << call;
        }
        out << "; fraction " << seen.fraction.value_or(-1) << "; GB " << seen.gigabytes.value_or(-1)
            << "; first running";
        for (const auto& id : seen.firstRunning) {
            out << " " << id;
        }
        return out << "; told " << seen.told << "; file left " << seen.fileLeft;
    }
};

TEST(LiveAssistantDownloadsTest, DownloadsFromStartToEnd) {
    struct Case {
        const char* name;
        std::function<void(DownloadsBench&, Observed&)> act;
        Observed expected;
    };
    const std::string stopped(LiveAssistantDownloads::stoppedProblem);
    const std::vector<Case> cases{
        {"a second start changes nothing and never runs its then",
         [](DownloadsBench& bench, Observed& seen) {
             bench.downloader.script("m", {Step::gate()});
             bench.downloads->start(bench.m, [&] { seen.thens += 1; });
             bench.downloads->start(bench.m, [&] { seen.thens += 100; });
             bench.downloader.release("m");
             bench.settle(bench.m);
         },
         {.versions = {1}, .thens = 1, .calls = {"m"}}},
        {"a catalogue model while the decision model is missing starts that one first",
         [](DownloadsBench& bench, Observed& seen) {
             bench.decisionInstalled = false;
             auto token = bench.downloads->observe(AssistantDownloads::Field::running, [&] {
                 if (seen.firstRunning.empty()) {
                     for (const auto& id : {bench.decider.id, bench.m.id}) {
                         if (bench.downloads->running(id)) {
                             seen.firstRunning.push_back(id);
                         }
                     }
                 }
             });
             bench.downloads->start(bench.m, {});
             bench.settle(bench.m);
             bench.settle(bench.decider);
         },
         {.versions = {2}, .calls = {"m", "owner/decider"}, .firstRunning = {"owner/decider"}}},
        {"a model outside the catalogue starts alone",
         [](DownloadsBench& bench, Observed&) {
             bench.decisionInstalled = false;
             bench.downloads->start(LocalModel{.id = "helper", .repo = "owner/helper"}, {});
             bench.settle(LocalModel{.id = "helper"});
         },
         {.versions = {1}, .calls = {"helper"}}},
        {"then runs after the entries went and the version rose",
         [](DownloadsBench& bench, Observed& seen) {
             bench.downloader.script("m", {Step::report(1, 2)});
             bench.downloads->start(bench.m, [&] {
                 ++seen.thens;
                 seen.thenSawTheEnd =
                     !bench.downloads->running("m") && !bench.downloads->progress("m") &&
                     !bench.downloads->done("m") && bench.downloads->version() == 1;
             });
             bench.settle(bench.m);
         },
         {.versions = {1}, .thens = 1, .thenSawTheEnd = true, .calls = {"m"}}},
        {"a report with total 0 gives fraction 0 and still the gigabytes",
         [](DownloadsBench& bench, Observed& seen) {
             bench.downloader.script("m", {Step::report(500'000'000, 0), Step::gate()});
             bench.downloads->start(bench.m, {});
             bench.main->runUntil([&] { return bench.downloads->done("m").has_value(); });
             seen.fraction = bench.downloads->progress("m");
             seen.gigabytes = bench.downloads->done("m");
             bench.downloader.release("m");
             bench.settle(bench.m);
         },
         {.versions = {1}, .calls = {"m"}, .fraction = 0.0, .gigabytes = 0.5}},
        {"a report for a model that is not running changes nothing",
         [](DownloadsBench& bench, Observed& seen) {
             auto token = bench.downloads->observe([&] { ++seen.told; });
             bench.downloads->report(bench.m, 1, 2);
             seen.fraction = bench.downloads->progress("m");
             seen.gigabytes = bench.downloads->done("m");
             bench.downloads->cancel(bench.m);
         },
         {.versions = {0}}},
        {"a stop leaves no problem, clears the last one and raises the version once",
         [](DownloadsBench& bench, Observed& seen) {
             bench.downloader.script("m", {Step::fail(std::runtime_error("disk"))});
             bench.downloads->start(bench.m, [&] { ++seen.thens; });
             bench.settle(bench.m);
             seen.versions.push_back(bench.downloads->version());
             seen.problem = bench.downloads->problem("m");
             bench.downloader.script("m", {Step::report(1, 4), Step::waitForStop()});
             bench.downloads->start(bench.m, [&] { ++seen.thens; });
             bench.main->runUntil([&] { return bench.downloads->progress("m") == 0.25; });
             bench.downloads->cancel(bench.m);
             bench.settle(bench.m);
             if (bench.downloads->problem("m")) {
                 seen.problem = "still there";
             }
         },
         {.versions = {1, 2}, .problem = stopped, .calls = {"m", "m"}}},
        {"deleting a running download raises the version twice and no file comes after",
         [](DownloadsBench& bench, Observed& seen) {
             bench.downloader.script("m", {Step::landAfterStop()});
             bench.downloads->start(bench.m, [&] { ++seen.thens; });
             bench.downloads->remove(bench.m);
             seen.versions.push_back(bench.downloads->version());
             bench.settle(bench.m);
             seen.fileLeft = fs::exists(bench.downloader.folderOf("m"));
         },
         {.versions = {1, 2}, .calls = {"m"}}},
        {"no room: how much more is needed",
         [](DownloadsBench& bench, Observed&) {
             bench.downloader.script("m", {Step::fail(ModelDownloadError::noSpace(8.3, 6.0))});
             bench.downloads->start(bench.m, {});
             bench.settle(bench.m);
         },
         {.versions = {1},
          .problem = "There isn\u2019t enough free space: 2.3 GB more is needed.",
          .calls = {"m"}}},
        {"a file that is not the hub's",
         [](DownloadsBench& bench, Observed&) {
             bench.downloader.script("m", {Step::fail(ModelDownloadError::mismatch())});
             bench.downloads->start(bench.m, {});
             bench.settle(bench.m);
         },
         {.versions = {1},
          .problem = std::string(LiveAssistantDownloads::mismatchProblem),
          .calls = {"m"}}},
        {"a file cut short carries on next time",
         [](DownloadsBench& bench, Observed&) {
             bench.downloader.script("m", {Step::fail(ModelDownloadError::cutShort())});
             bench.downloads->start(bench.m, {});
             bench.settle(bench.m);
         },
         {.versions = {1}, .problem = stopped, .calls = {"m"}}},
        {"the hub has no such model",
         [](DownloadsBench& bench, Observed&) {
             bench.downloader.script("m", {Step::fail(ModelDownloadError::notFound())});
             bench.downloads->start(bench.m, {});
             bench.settle(bench.m);
         },
         {.versions = {1}, .problem = stopped, .calls = {"m"}}},
        {"a transfer cut as cancelled is a stop",
         [](DownloadsBench& bench, Observed&) {
             bench.downloader.script(
                 "m", {Step::fail(HttpError(HttpError::Kind::cancelled, "cancelled"))});
             bench.downloads->start(bench.m, {});
             bench.settle(bench.m);
         },
         {.versions = {1}, .calls = {"m"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadsBench bench;
        bench.make();
        Observed seen;
        c.act(bench, seen);
        seen.versions.push_back(bench.downloads->version());
        if (!seen.problem) {
            seen.problem = bench.downloads->problem("m");
        }
        seen.calls = bench.downloader.calls();
        std::sort(seen.calls.begin(), seen.calls.end());
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(LiveAssistantDownloadsTest, ASnapshotIsKeptOnlyForTheVersionItWasBegunAt) {
    DownloadsBench bench;
    fs::create_directories(bench.downloader.folderOf("n"));
    std::ofstream(bench.downloader.folderOf("n") / "config.json") << "{}";
    bench.make();
    int told = 0;
    auto token = bench.downloads->observe(AssistantDownloads::Field::disk, [&] { ++told; });

    // The disk changes while the snapshot is computed: it is dropped.
    bench.holdSnapshots = true;
    bench.downloads->refresh("m");
    bench.awaitSnapshots(1);
    bench.downloads->reloadList();
    bench.releaseSnapshots();
    // The next refresh, for the new version, keeps its snapshot.
    bench.downloads->refresh("m");
    bench.main->runUntil([&] { return bench.downloads->disk().has_value(); });
    const AssistantDownloads::Disk& disk = *bench.downloads->disk();
    EXPECT_EQ(disk.keeping, "m");
    EXPECT_EQ(disk.version, 1);
    EXPECT_EQ(disk.onDisk, std::set<std::string>{"n"});
    EXPECT_DOUBLE_EQ(disk.used, 1.5);
    EXPECT_DOUBLE_EQ(disk.free, 50);
    EXPECT_FALSE(disk.runtimeReady);
    EXPECT_EQ(disk.recommended.id, "m");
    EXPECT_EQ(told, 1);
    EXPECT_EQ(bench.reloads, 1);
    // Asked again for the same model and version, twice: nothing is computed.
    bench.downloads->refresh("m");
    bench.downloads->refresh("m");
    EXPECT_EQ(bench.snapshots.load(), 2);
}

TEST(LiveAssistantDownloadsTest, DeletingAModelThatIsNotRunningRemovesItsFilesAtOnce) {
    DownloadsBench bench;
    bench.make();
    bench.downloads->start(bench.m, {});
    bench.settle(bench.m);
    ASSERT_TRUE(fs::exists(bench.downloader.folderOf("m") / "config.json"));
    bench.downloads->remove(bench.m);
    EXPECT_FALSE(fs::exists(bench.downloader.folderOf("m")));
    EXPECT_EQ(bench.downloads->version(), 2);
}

TEST(LiveAssistantDownloadsTest, GoingAwayStopsItsDownloadsWithoutRunningTheirThen) {
    DownloadsBench bench;
    bench.downloader.script("m", {Step::waitForStop()});
    bench.make();
    bool ran = false;
    bench.downloads->start(bench.m, [&] { ran = true; });
    bench.downloads.reset();
    while (auto closure = bench.main->queue.tryReceive()) {
        (*closure)();
    }
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tovin
