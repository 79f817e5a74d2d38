// The app shell: the notifier's posting pass over a long task list with nothing new (it runs
// after every change of the list), and a quit with no usage events queued.

#include <benchmark/benchmark.h>

#include "TovinApp/Shell/AppReopen.h"
#include "TovinApp/Shell/Notifier.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Reporting/UsageCounts.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

class QuietServer final : public NotificationServer {
  public:
    bool available() override { return true; }
    void post(const Notice&) override { ++posted; }
    void setClicked(Clicked) override {}
    bool sessionLocked() override { return false; }
    int posted = 0;
};

// Nothing posted to it runs: the passes are called by hand.
class IdleExecutor final : public MainExecutor {
  public:
    void post(Closure) override {}
    Delayed postAfter(Clock::Duration, Closure) override { return {}; }
};

// A thousand tasks: most ended, some running, one in ten waiting for the person.
std::vector<TovinTask> thousandTasks() {
    std::vector<TovinTask> tasks;
    for (int i = 0; i < 1000; ++i) {
        const TaskState state = i % 10 == 0   ? TaskState::needsYou
                                : i % 10 == 1 ? TaskState::running
                                              : TaskState::done;
        std::optional<HelpRequest> help;
        if (state == TaskState::needsYou) {
            Approval approval;
            approval.id = Uuid::random();
            approval.summary = "Send the reply to the landlord";
            approval.details = {"to: landlord@example.com", "Subject: the boiler"};
            help = HelpRequest::approval(approval);
        }
        tasks.emplace_back(Uuid::random(), "Request " + std::to_string(i),
                           "Task " + std::to_string(i), state, "Working", std::vector<TaskStep>{},
                           help, std::vector<TaskResult>{}, Date(900'000'000 + i), std::nullopt);
    }
    return tasks;
}

void BM_PostingPassOverAThousandTasksWithNothingNew(benchmark::State& state) {
    PrototypeStore::Services services;
    services.main = std::make_shared<IdleExecutor>();
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store(thousandTasks(), {}, std::move(services));
    auto server = std::make_shared<QuietServer>();
    Notifier notifier(
        store, [](const Uuid&) {}, Notifier::Services{server, [] { return false; }});
    notifier.install();  // announces the waiting ones once
    for (auto _ : state) {
        notifier.postNew();
    }
    if (server->posted != 100) {
        state.SkipWithError("the pass posted again");
    }
    state.SetLabel("µs per pass");
}
BENCHMARK(BM_PostingPassOverAThousandTasksWithNothingNew)->Unit(benchmark::kMicrosecond);

void BM_QuitWithNothingQueued(benchmark::State& state) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UsageCounts::setOn(*defaults, true);
    UsageCounts::Options options;
    options.defaults = defaults;
    options.clock = &SystemClock::shared();
    options.wallClock = [] { return std::chrono::system_clock::now(); };
    options.send = [](const std::string&, std::stop_token) {};
    UsageCounts counts(std::move(options));
    const AppReopen::Quit quit{
        .stopLocalServers = [] {},
        .flush = [&counts] { counts.flush(); },
        .stopFlush = [&counts] { counts.stopSending(); },
        .clock = nullptr,
    };
    for (auto _ : state) {
        AppReopen::terminate(quit);
    }
}
BENCHMARK(BM_QuitWithNothingQueued)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovin
