#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TovinApp/ComputerUsage/ComputerUsage.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

class SerialQueue;

// The "This computer" section without its widgets: it samples how busy this computer is every
// 3 s while the section shows, and words what the section draws.
//
// A sample reads the memory, the processor ticks, the graphics load and the engine server's
// memory on a worker, then lands on the main thread; the next one is asked for 3 s after it
// landed, on the executor's clock, so at most one sample is taken at a time. `stop` ends the
// wait for the next sample at once; a sample already being read still lands.
//
// Threads: the main thread only (the executor's). Destroying the model drops samples that have
// not landed yet.
class ThisComputerModel {
  public:
    struct Services {
        // Required: the main thread's executor, whose clock spaces the samples.
        std::shared_ptr<MainExecutor> main;
        // Runs a reading off the main thread; a queue of the model's own by default.
        std::function<void(std::function<void()>)> worker;
        // Where the kernel's files are read: "/" for this computer.
        std::filesystem::path root = "/";
        // The engine server's memory (LlamaServer::shared().memoryInUse()) and its stop
        // (LlamaServer::shared().stop()). Called on the worker and on the main thread.
        std::function<std::optional<std::uint64_t>()> assistantMemory;
        std::function<void()> freeAssistant;
    };

    static constexpr std::chrono::seconds interval{3};

    // What the section shows, in the interface language.
    struct Rows {
        bool checking = true;                  // only "Checking…" before the first sample
        std::string memory;                    // "6.5 GB of 16 GB"
        double fraction = 0;                   // the bar's value, 0 to 1
        bool nearlyFull = false;               // above 0.9: the needs-you tint, else the accent
        std::optional<std::string> graphics;   // "37%"
        std::optional<std::string> processor;  // "12%"
        std::optional<std::string> assistant;  // "2.1 GB", with the Free Memory button
        bool canFree = false;
        std::string freeHelp;

        friend bool operator==(const Rows&, const Rows&) = default;
    };
    static Rows rows(const std::optional<ComputerUsage>& usage, bool busy);
    // A byte count in 1024-based units as memory is counted ("Zero KB", "512 bytes", "12 KB",
    // "1.5 MB", "16 GB", "15.65 GB"), in the person's number format.
    static std::string bytes(std::uint64_t count);

    explicit ThisComputerModel(Services services);
    ~ThisComputerModel();
    ThisComputerModel(const ThisComputerModel&) = delete;
    ThisComputerModel& operator=(const ThisComputerModel&) = delete;

    // Takes a sample now and then every 3 s; nothing while already sampling.
    void start();
    void stop();
    bool sampling() const { return sampling_; }

    // Whether a task runs: the Free Memory button waits until none does.
    void setBusy(bool busy);
    bool busy() const { return busy_; }

    // Stops the engine server and drops its row until a sample finds it running again.
    void freeMemory();

    const std::optional<ComputerUsage>& usage() const { return usage_; }
    Rows rows() const { return rows(usage_, busy_); }

    // Told whenever what the section shows may have changed.
    [[nodiscard]] ObserverList<>::Token observe(std::function<void()> observer);

  private:
    void sample();
    void landed(ComputerUsage usage, std::optional<ComputerUsage::Ticks> now, std::uint64_t round);

    Services services_;
    std::shared_ptr<SerialQueue> queue_;
    std::optional<ComputerUsage> usage_;
    std::optional<ComputerUsage::Ticks> previous_;
    bool busy_ = false;
    bool sampling_ = false;
    // Raised by every start and stop, so a sample of an earlier round does not ask for the next.
    std::uint64_t round_ = 0;
    MainExecutor::Delayed next_;
    ObserverList<> observers_;
    std::shared_ptr<ThisComputerModel*> alive_;
};

}  // namespace tovin
