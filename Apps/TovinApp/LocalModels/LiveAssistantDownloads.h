#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "TovinApp/LocalModels/AssistantDownloads.h"
#include "TovinCore/Models/ComputerHardware.h"

namespace tovin {

class MainExecutor;

// The app's download manager: `AssistantDownloads` over the model hub and the disk. The app makes
// one for its whole life (`TovinApp::makeStore`); tests make their own over a manual executor and
// an injected downloader.
//
// Threads: every member on the main thread, whose executor is `Services::main`. Each download
// runs on a thread of its own that this object owns, and `cancel` asks it to stop through its
// stop token; disk snapshots run on owned threads too.
// Their outcomes come back as closures posted to the main executor, in the order they were made,
// so a download's progress is applied in order and always before its end. Destroying the object
// stops every thread and waits for it; closures still queued then do nothing.
class LiveAssistantDownloads final : public AssistantDownloads {
  public:
    // Fetches the model's missing files, reporting (bytes of the model received, total bytes);
    // throws as `ModelDownloader::download` does, and ends on `stop`.
    using Downloader = std::function<void(
        const LocalModel& model, const std::function<void(std::int64_t, std::int64_t)>& progress,
        std::stop_token stop)>;

    // What the manager reaches out to. Every empty member takes the app's own.
    struct Services {
        // Required: the main thread's executor.
        std::shared_ptr<MainExecutor> main;
        // ModelDownloader::download with its production options.
        Downloader download;
        // ModelDownloader::remove; a failure is ignored.
        std::function<void(const LocalModel&)> removeFiles;
        // The catalogue in force (LocalModels::all) and its list file read again
        // (LocalModels::reload).
        std::function<std::vector<LocalModel>()> catalogue;
        std::function<void()> reloadCatalogue;
        // Whether the decision model is installed, and the record it is downloaded with.
        std::function<bool()> decisionInstalled;
        std::optional<LocalModel> decisionDownload;
        // The disk facts of a snapshot: this computer, whether a model's files are complete,
        // the gigabytes a model takes, the gigabytes free, and whether the engine program is
        // there. Called off the main thread.
        std::optional<ComputerHardware> hardware;
        std::function<bool(const LocalModel&)> isDownloaded;
        std::function<double(const LocalModel&)> sizeOnDisk;
        std::function<double()> freeSpace;
        std::function<bool()> runtimeReady;
    };

    static constexpr std::string_view stoppedProblem =
        "The download stopped. Try again to carry on.";
    static constexpr std::string_view mismatchProblem =
        "The downloaded file didn\u2019t match the one on Hugging Face, so it was removed. Try "
        "again.";
    // "There isn't enough free space: 2.3 GB more is needed.": what a download still needs beyond
    // the room there is, to a tenth of a gigabyte, in the interface language.
    static std::string noSpaceProblem(double needed, double free);

    explicit LiveAssistantDownloads(Services services);
    ~LiveAssistantDownloads() override;
    LiveAssistantDownloads(const LiveAssistantDownloads&) = delete;
    LiveAssistantDownloads& operator=(const LiveAssistantDownloads&) = delete;

    bool running(std::string_view id) const override;
    std::optional<double> progress(std::string_view id) const override;
    std::optional<double> done(std::string_view id) const override;
    std::optional<std::string> problem(std::string_view id) const override;
    int version() const override { return version_; }
    const std::optional<Disk>& disk() const override { return disk_; }

    // Before the model itself: the decision model's download when the model is in the catalogue
    // and the decision model is missing.
    void start(const LocalModel& model, std::function<void()> then) override;
    void cancel(const LocalModel& model) override;
    void remove(const LocalModel& model) override;
    void reloadList() override;
    void refresh(const std::string& keeping) override;
    // The memory's speed was measured (at the first start on this machine): the snapshot, made
    // with the speed as known before, is made again.
    void hardwareMeasured();

    ObserverList<>::Token observe(std::function<void()> observer) override;
    ObserverList<>::Token observe(Field field, std::function<void()> observer) override;

    // A running download's progress: the fraction (0 when `total` is below 1) and the
    // gigabytes received. Ignored for a model that is not running.
    void report(const LocalModel& model, std::int64_t bytes, std::int64_t total);

    // The disk snapshot for `keeping` and `version`, as `refresh` computes it. Any thread; reads
    // the disk.
    static Disk snapshot(const Services& services, const std::string& keeping, int version);
    // `services` with every empty member filled with the app's own.
    static Services withDefaults(Services services);

  private:
    struct Download {
        std::uint64_t run = 0;
        std::stop_source stop;
        std::shared_ptr<std::atomic<bool>> removeAfter;
        std::function<void()> then;
    };
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    // Runs `job` on an owned thread; finished threads are joined on the way.
    std::stop_source spawn(std::function<void(std::stop_token)> job);
    // What a thread posts its outcome through: runs `work` on the main thread later, unless the
    // manager is gone by then. Made on the main thread, used from any.
    struct Back {
        std::shared_ptr<MainExecutor> main;
        std::weak_ptr<LiveAssistantDownloads*> alive;
        void operator()(std::function<void(LiveAssistantDownloads&)> work) const;
    };
    Back back() const { return Back{services_.main, alive_}; }
    void finish(const std::string& id, std::uint64_t run, std::optional<std::string> outcome,
                bool succeeded);
    void changed(const std::vector<Field>& fields);

    Services services_;
    std::map<std::string, double, std::less<>> progress_;
    std::map<std::string, double, std::less<>> done_;
    std::map<std::string, std::string, std::less<>> problems_;
    int version_ = 0;
    std::map<std::string, Download, std::less<>> running_;
    std::optional<Disk> disk_;
    // The refresh asked for last, and the one being computed.
    std::optional<std::string> wanted_;
    std::optional<std::pair<std::string, int>> computing_;
    std::uint64_t runs_ = 0;

    std::map<Field, ObserverList<>> observers_;
    ObserverList<> anyObservers_;
    std::shared_ptr<LiveAssistantDownloads*> alive_;
    std::list<Worker> workers_;
};

}  // namespace tovin
