#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Models/LocalModel.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin::test {

// A model downloader that plays a script per model id on the download's own thread: progress
// reports, a gate the test opens, a wait for the stop, a file that lands after the stop was asked
// for (as a transfer that had just ended does), a failure or a clean end. A model without a script
// ends at once. Records every call.
class ScriptedDownloader {
  public:
    struct Step {
        enum class Kind { report, gate, waitForStop, landAfterStop, fail };
        Kind kind = Kind::report;
        std::int64_t bytes = 0;
        std::int64_t total = 0;
        std::exception_ptr error;

        static Step report(std::int64_t bytes, std::int64_t total) {
            return {Kind::report, bytes, total, nullptr};
        }
        static Step gate() { return {Kind::gate}; }
        static Step waitForStop() { return {Kind::waitForStop}; }
        static Step landAfterStop() { return {Kind::landAfterStop}; }
        template <class E>
        static Step fail(E error) {
            return {Kind::fail, 0, 0, std::make_exception_ptr(std::move(error))};
        }
    };

    // Where files land: <folder>/<id>/.
    explicit ScriptedDownloader(std::filesystem::path folder) : folder_(std::move(folder)) {}

    void script(const std::string& id, std::vector<Step> steps) {
        std::lock_guard lock(mutex_);
        scripts_[id] = std::move(steps);
    }
    // Opens the model's gate (once for each gate step).
    void release(const std::string& id) {
        std::lock_guard lock(mutex_);
        ++released_[id];
        changed_.notify_all();
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::filesystem::path folderOf(const std::string& id) const { return folder_ / id; }

    void operator()(const LocalModel& model,
                    const std::function<void(std::int64_t, std::int64_t)>& progress,
                    std::stop_token stop) {
        std::vector<Step> steps;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(model.id);
            steps = scripts_[model.id];
        }
        int gates = 0;
        for (const Step& step : steps) {
            switch (step.kind) {
                case Step::Kind::report:
                    progress(step.bytes, step.total);
                    break;
                case Step::Kind::gate: {
                    ++gates;
                    std::unique_lock lock(mutex_);
                    if (!changed_.wait(lock, stop, [&] { return released_[model.id] >= gates; })) {
                        throw Cancelled();
                    }
                    break;
                }
                case Step::Kind::waitForStop:
                case Step::Kind::landAfterStop: {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, stop, [] { return false; });
                    lock.unlock();
                    if (step.kind == Step::Kind::landAfterStop) {
                        std::filesystem::create_directories(folderOf(model.id));
                        std::ofstream(folderOf(model.id) / "late.safetensors") << "weights";
                    }
                    throw Cancelled();
                }
                case Step::Kind::fail:
                    std::rethrow_exception(step.error);
            }
        }
        std::filesystem::create_directories(folderOf(model.id));
        std::ofstream(folderOf(model.id) / "config.json") << "{}";
    }

  private:
    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::string, std::vector<Step>> scripts_;
    std::map<std::string, int> released_;
    std::vector<std::string> calls_;
};

}  // namespace tovin::test
