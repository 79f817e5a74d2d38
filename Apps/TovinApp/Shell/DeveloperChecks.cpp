#include "TovinApp/Shell/DeveloperChecks.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "TovinApp/Shell/SceneWiring.h"
#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinInfer/Decisions/DevareRuvFinder.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinOska/Browse/QuickBrowse.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinVoice/Dictation/DictationTidier.h"

namespace tovin::DeveloperChecks {
namespace {

using Seconds = std::chrono::duration<double>;

std::string seconds(std::chrono::steady_clock::duration elapsed) {
    return fmt::format("{:.3f} seconds", std::chrono::duration_cast<Seconds>(elapsed).count());
}

std::string answerText(const std::optional<DecisionAnswer>& answer) {
    if (!answer) {
        return "nil";
    }
    if (const auto* choice = answer->as<DecisionAnswer::Choice>()) {
        return fmt::format("choice({}, {:.2f})", choice->label, choice->confidence);
    }
    return fmt::format("yesNo({:.2f})", answer->as<DecisionAnswer::YesNo>()->probability);
}

// Runs `work` on a thread of its own and its result on `main`.
template <class Result>
void offMain(std::shared_ptr<MainExecutor> main, std::function<Result()> work,
             std::function<void(Result)> done) {
    std::thread([main = std::move(main), work = std::move(work), done = std::move(done)] {
        Result result = work();
        main->post([done, result = std::move(result)] { done(result); });
    }).detach();
}

}  // namespace

BrowsePage flightPage(const std::string& destination, bool results) {
    BrowsePage page;
    page.url = "https://flights.invalid/search";
    page.title = "Flights";
    page.controls.push_back({.id = "e1",
                             .kind = BrowseControl::Kind::fill,
                             .node = 1,
                             .role = "combobox",
                             .label = "Where to?",
                             .value = destination});
    page.controls.push_back({.id = "e3",
                             .kind = BrowseControl::Kind::select,
                             .node = 2,
                             .role = "combobox",
                             .label = "Cabin → Business",
                             .option = "business",
                             .current = "Economy"});
    page.controls.push_back({.id = "e4",
                             .kind = BrowseControl::Kind::select,
                             .node = 2,
                             .role = "combobox",
                             .label = "Cabin → First",
                             .option = "first",
                             .current = "Economy"});
    if (!results) {
        page.controls.push_back({.id = "e5",
                                 .kind = BrowseControl::Kind::click,
                                 .node = 3,
                                 .role = "button",
                                 .label = "Search"});
    }
    page.controls.push_back({.id = "e6",
                             .kind = BrowseControl::Kind::click,
                             .node = 4,
                             .role = "link",
                             .label = "Help"});
    page.controls.push_back({.id = "scroll_down",
                             .kind = BrowseControl::Kind::scroll,
                             .label = "Scroll down",
                             .delta = 560});
    page.text = results ? "Milan to Rome · Economy · €59 · 1h 25m · departs 07:05"
                        : "Find flights. From Milan. To " +
                              (destination.empty() ? std::string("…") : destination) + ".";
    return page;
}

std::vector<std::string> quickCheckLines(FieldDecisionEngine* engine) {
    if (engine == nullptr) {
        return {"quickCheck: no decision engine"};
    }
    struct Case {
        const char* goal;
        bool results;
    };
    const Case cases[] = {
        {"Find flights from Milan to Rome", false},
        {"Find the cheapest flight from Milan to Rome and tell me the price", true},
        {"Find business class flights from Milan to Rome", false},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        const QuickBrowse::Step step =
            QuickBrowse::step(c.goal, flightPage("Rome", c.results), {}, engine->maxOptions());
        const auto started = std::chrono::steady_clock::now();
        std::optional<DecisionAnswer> answer;
        try {
            const DecisionAnswers answers =
                engine->decide(step.fields, {{std::string(QuickBrowse::name), step.question}}, {});
            if (const auto found = answers.find(std::string(QuickBrowse::name));
                found != answers.end()) {
                answer = found->second;
            }
        } catch (const std::exception&) {
            // Logged as an absent answer; the check goes on.
        }
        lines.push_back(fmt::format("quickCheck {} in {}: {}", c.goal,
                                    seconds(std::chrono::steady_clock::now() - started),
                                    answerText(answer)));
    }
    return lines;
}

void quickCheck(std::shared_ptr<MainExecutor> main,
                std::function<void(std::vector<std::string>)> done) {
    offMain<std::vector<std::string>>(
        std::move(main),
        [] {
            const std::shared_ptr<FieldDecisionEngine> engine = DevareRuvFinder::shared().engine();
            return quickCheckLines(engine.get());
        },
        std::move(done));
}

void tidyCheck(std::shared_ptr<MainExecutor> main, const std::string& text,
               std::function<void(std::string)> done) {
    offMain<std::string>(
        std::move(main),
        [text] {
            AssistantSettings settings;
            settings.provider = AssistantSettings::Provider::online;
            DictationTidier::warmUp(settings);
            const auto started = std::chrono::steady_clock::now();
            const std::optional<LocalModel> helper = DictationTidier::helper(settings);
            const std::string tidied = DictationTidier::tidy(text, settings);
            return fmt::format("tidyCheck helper={} in {}: {}", helper ? helper->id : "rules",
                               seconds(std::chrono::steady_clock::now() - started), tidied);
        },
        std::move(done));
}

bool pingAssistant(std::shared_ptr<MainExecutor> main, const std::string& model,
                   std::function<void(std::string)> done) {
    const std::optional<LocalModel> found = LocalModels::named(model);
    if (!found) {
        return false;
    }
    offMain<std::string>(
        std::move(main),
        [model = *found] {
            const auto started = std::chrono::steady_clock::now();
            PieceCounter counter;
            std::string line;
            try {
                Streaming::Binding streaming([&counter](const std::string&) { counter.add(); });
                BuiltInAssistant assistant(model, AssistantSettings::Reasoning::automatic);
                const AgentReply reply = assistant.respond(
                    {AgentMessage::system("Use the tools when needed."),
                     AgentMessage::user(
                         "Say hello in one sentence, then list ~/Shared/Accounting")},
                    {ToolSpec{
                        .name = "list_folder",
                        .description = "List a folder.",
                        .parameters =
                            R"({"type":"object","properties":{"folder":{"type":"string"}},"required":["folder"]})"}},
                    false, 300, {});
                std::string calls;
                for (const ToolCall& call : reply.calls) {
                    calls += (calls.empty() ? "" : ", ") + call.name + "(" + call.arguments + ")";
                }
                line = fmt::format("pieces={} calls=[{}] text={}", counter.count(), calls,
                                   reply.text.value_or(""));
            } catch (const std::exception& failure) {
                line = std::string("failed: ") + failure.what();
            }
            return fmt::format("pingAssistant {} in {}", line,
                               seconds(std::chrono::steady_clock::now() - started));
        },
        std::move(done));
    return true;
}

}  // namespace tovin::DeveloperChecks
