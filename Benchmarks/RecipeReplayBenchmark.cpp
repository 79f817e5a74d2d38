// A kept recipe of a paging task replayed by the agent loop: twenty clicks on "Next", each on a new
// page, on a computer that answers at once and a model that counts its calls. Reports the steps
// replayed ("replayed", goal 20), the model calls made before the recipe ran out ("model_calls",
// goal 0) and the time of the whole run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "TovinDaemon/Gates/ActionGuard.h"
#include "TovinDaemon/Loop/AgentLoop.h"
#include "TovinDaemon/Loop/Planner.h"
#include "TovinDaemon/Planners/RecipePlanner.h"
#include "TovinDaemon/Recipes/RecipeRecorder.h"
#include "TovinPlatform/Concurrency/SystemClock.h"

namespace {

using namespace tovin;

constexpr int kReplayPages = 20;

ScreenSnapshot replayPage(int number) {
    ScreenSnapshot screen;
    screen.title = "Results, page " + std::to_string(number);
    screen.elements = {ScreenElement("heading", "Page " + std::to_string(number), 0, 0),
                       ScreenElement("link", "Next", 0, 0, "n" + std::to_string(number))};
    screen.context.url = Url::parse("https://shop.example/results?page=" + std::to_string(number));
    return screen;
}

class ReplayPages : public Computer {
  public:
    ScreenSnapshot observe(std::stop_token) override { return replayPage(shown); }
    void perform(const ComputerAction&, std::stop_token) override {
        ++shown;
        ++performed;
    }
    int shown = 1;
    int performed = 0;
};

// The model behind the recipe: a call it gets before every page was turned is one the replay
// could not spare; the calls after it are the ending's.
class ReplayModel : public Planner {
  public:
    explicit ReplayModel(std::shared_ptr<ReplayPages> pages) : pages_(std::move(pages)) {}
    PlannedStep next(const std::string&, const std::vector<StepRecord>&, const ScreenSnapshot&,
                     const std::optional<std::string>&, std::stop_token) override {
        if (pages_->performed < kReplayPages) {
            ++duringReplay;
        }
        return PlannedStep::finish("Collected.", {});
    }
    int duringReplay = 0;

  private:
    std::shared_ptr<ReplayPages> pages_;
};

class ReplayGuard : public ActionGuard {
  public:
    GateOutcome run(const ComputerAction& action, const ActionContext&, const Ask&,
                    const Perform& perform, std::stop_token) const override {
        perform(action);
        return GateOutcome::performed();
    }
};

void BM_RecipeReplayOfTwentyPages(benchmark::State& state) {
    Recipe recipe{.request = "collect the twenty pages of results"};
    for (int number = 1; number <= kReplayPages; ++number) {
        recipe.steps.push_back(*RecipeRecorder::step(
            ComputerAction::click(ActionTarget{.role = "link", .label = "Next", .x = 0, .y = 0}),
            "Next page", replayPage(number)));
    }
    const auto folder = std::filesystem::temp_directory_path() / "tovin-replay-bench";
    int replayed = 0;
    int modelCalls = 0;
    for (auto _ : state) {
        auto pages = std::make_shared<ReplayPages>();
        auto model = std::make_shared<ReplayModel>(pages);
        const AgentLoop loop(pages, std::make_shared<RecipePlanner>(recipe, model),
                             std::make_shared<ReplayGuard>(), {}, nullptr, {folder},
                             SystemClock::shared());
        const TaskEvent end = loop.run(
            recipe.request, nullptr, [](const Approval&) { return ApprovalAnswer::declined(); },
            [](const HelpRequest&) { return false; }, [](TaskEvent) {}, [] { return false; },
            [](const RecipeStep&) {}, [] {}, [] { return std::set<Approval::Kind>{}; }, {});
        benchmark::DoNotOptimize(end);
        replayed = pages->performed;
        modelCalls = model->duringReplay;
    }
    state.counters["replayed"] = replayed;
    state.counters["model_calls"] = modelCalls;
}
BENCHMARK(BM_RecipeReplayOfTwentyPages)->Unit(benchmark::kMillisecond);

}  // namespace
