#include "TovinDaemon/Planners/PlannerFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Support/ScriptedDecisionEngine.h"
#include "Support/ScriptedInferenceEngine.h"
#include "Support/ScriptedPlanner.h"
#include "Support/ScriptedToolEngine.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Specialists/SpecialistList.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Planners/HybridPlanner.h"
#include "TovinDaemon/Planners/OskaPlanner.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinOska/Prompts/SpecialistPrompts.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {
namespace {

// A base engine that also calls tools.
class FactoryToolBase : public test::ScriptedInferenceEngine, public test::ScriptedToolEngine {};

// A memory search that answers after `delay` of the manual clock, or when stopped.
class FactoryMemory : public MemorySearch {
  public:
    FactoryMemory(std::shared_ptr<ManualClock> clock, std::chrono::milliseconds delay,
                  std::vector<MemoryItem> items, bool fails = false)
        : clock_(std::move(clock)), delay_(delay), items_(std::move(items)), fails_(fails) {}

    std::vector<MemoryItem> recall(const std::string&, int limit, double minimumScore,
                                   std::stop_token stop) override {
        asked = true;
        askedLimit = limit;
        askedScore = minimumScore;
        if (delay_.count() > 0 && !clock_->sleepUntil(clock_->now() + delay_, stop)) {
            throw Cancelled();
        }
        if (fails_) {
            throw std::runtime_error("store down");
        }
        return items_;
    }

    std::atomic<bool> asked = false;
    std::atomic<int> askedLimit = 0;
    std::atomic<double> askedScore = 0;

  private:
    std::shared_ptr<ManualClock> clock_;
    std::chrono::milliseconds delay_;
    std::vector<MemoryItem> items_;
    bool fails_;
};

MemoryItem factoryMemory(std::string text) {
    MemoryItem item;
    item.text = std::move(text);
    return item;
}

class PlannerFactoryTest : public ::testing::Test {
  protected:
    PlannerFactory::Setup setup() {
        PlannerFactory::Setup made;
        made.assistant = [this] { return settings; };
        made.rules = {"Constructor rule"};
        made.engine = std::make_shared<test::ScriptedInferenceEngine>();
        made.apps = [] {
            return std::vector<ConnectorTool>{ConnectorTool{.connector = "notion", .name = "add"},
                                              ConnectorTool{.connector = "slack", .name = "post"}};
        };
        made.appsOff = [this](const Uuid& task) {
            return task == taskID ? std::set<std::string>{"slack"} : std::set<std::string>{};
        };
        made.ownChrome = [this] {
            ++chromeAsked;
            return true;
        };
        made.skills = [this](bool commands) {
            skillsAskedWithCommands = commands;
            return std::vector<SkillGuide>{SkillGuide("alpha", "A", "a", false),
                                           SkillGuide("beta", "B", "b", false),
                                           SkillGuide("gamma", "C", "c", false)};
        };
        made.database = database;
        made.clock = clock;
        made.surroundings.permissions = [] { return DesktopPermissions{}; };
        return made;
    }

    // Assigns a specialist to the task.
    void assign(Specialist specialist) {
        SpecialistList list = SpecialistList::load(database);
        list.add(specialist);
        list.assign(taskID, specialist.id);
        list.save(database);
    }

    std::shared_ptr<Planner> make(const PlannerFactory::Setup& with) {
        const TaskScope::Binding bound(taskID);
        return PlannerFactory(with)("Plan my week", {});
    }

    Specialist narrow() {
        Specialist specialist;
        specialist.id = Uuid::random();
        specialist.name = "Ada";
        specialist.role = "Researcher";
        specialist.instructions = "Cite sources.";
        specialist.permissions = {
            .browser = false, .files = true, .commands = false, .memory = false};
        specialist.skills = {"gamma", "alpha"};
        return specialist;
    }

    AssistantSettings settings;
    Uuid taskID = Uuid::random();
    std::shared_ptr<Database> database = Database::inMemory();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    int chromeAsked = 0;
    std::optional<bool> skillsAskedWithCommands;
};

TEST_F(PlannerFactoryTest, WhichPlanner) {
    auto http = std::make_shared<HttpClient>();
    auto cloud = std::make_shared<CloudEngine>("key", "model", http);
    PlannerFactory::Setup online = setup();
    online.online = [cloud] { return cloud; };
    auto fromOnline = std::dynamic_pointer_cast<ToolPlanner>(make(online));
    ASSERT_NE(fromOnline, nullptr);
    EXPECT_TRUE(fromOnline->browsing());
    EXPECT_FALSE(fromOnline->onThisComputer());

    PlannerFactory::Setup base = setup();
    base.engine = std::make_shared<FactoryToolBase>();
    EXPECT_NE(std::dynamic_pointer_cast<ToolPlanner>(make(base)), nullptr);

    EXPECT_NE(std::dynamic_pointer_cast<OskaPlanner>(make(setup())), nullptr);

    PlannerFactory::Setup hybrid = setup();
    hybrid.decisions = std::make_shared<test::ScriptedDecisionEngine>();
    auto wrapped = std::dynamic_pointer_cast<HybridPlanner>(make(hybrid));
    ASSERT_NE(wrapped, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<OskaPlanner>(wrapped->fallback()), nullptr);

    PlannerFactory::Setup local = setup();
    auto here = std::make_shared<LocalAssistantEngine>(*Url::parse("http://127.0.0.1:9/"), "Here",
                                                       LocalAssistant::App::ollama, http);
    local.online = [here] { return here; };
    auto compact = std::dynamic_pointer_cast<ToolPlanner>(make(local));
    ASSERT_NE(compact, nullptr);
    EXPECT_TRUE(compact->onThisComputer());
    EXPECT_TRUE(compact->browsing());

    // Tovin's own assistant runs here too.
    PlannerFactory::Setup builtIn = setup();
    auto own =
        std::make_shared<BuiltInAssistant>(LocalModel{}, AssistantSettings::Reasoning::off, 8192);
    builtIn.online = [own] { return own; };
    auto ownPlanner = std::dynamic_pointer_cast<ToolPlanner>(make(builtIn));
    ASSERT_NE(ownPlanner, nullptr);
    EXPECT_TRUE(ownPlanner->onThisComputer());
}

TEST_F(PlannerFactoryTest, TheToolPlannersArguments) {
    PlannerFactory::Setup with = setup();
    with.engine = std::make_shared<FactoryToolBase>();

    auto full = std::dynamic_pointer_cast<ToolPlanner>(make(with));
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->commands());
    EXPECT_FALSE(full->browsing());  // a scripted engine cannot drive the browsing sub-agent
    EXPECT_EQ(chromeAsked, 1);       // asked, as the browser is allowed
    EXPECT_FALSE(full->webSearch());
    EXPECT_TRUE(full->denied().empty());
    EXPECT_EQ(full->skills().size(), 3U);
    EXPECT_EQ(full->apps().size(), 2U);  // outside the task nothing is switched off
    {
        const TaskScope::Binding bound(taskID);
        ASSERT_EQ(full->apps().size(), 1U);
        EXPECT_EQ(full->apps()[0].connector, "notion");
    }
    auto again = std::dynamic_pointer_cast<ToolPlanner>(make(with));
    EXPECT_NE(full->search()->session(), again->search()->session());

    assign(narrow());
    chromeAsked = 0;
    auto limited = std::dynamic_pointer_cast<ToolPlanner>(make(with));
    ASSERT_NE(limited, nullptr);
    EXPECT_FALSE(limited->commands());
    EXPECT_EQ(skillsAskedWithCommands, false);
    EXPECT_FALSE(limited->ownChrome());
    EXPECT_EQ(chromeAsked, 0);
    const auto hidden = SpecialistPrompts::hidden(false, true);
    const std::set<std::string, std::less<>> expectedHidden(hidden.begin(), hidden.end());
    EXPECT_EQ(limited->denied(), expectedHidden);
    ASSERT_EQ(limited->skills().size(), 2U);
    EXPECT_EQ(limited->skills()[0].name, "alpha");  // the library's order
    EXPECT_EQ(limited->skills()[1].name, "gamma");

    settings.commands = false;
    assign(Specialist::tovin());
    auto switchedOff = std::dynamic_pointer_cast<ToolPlanner>(make(with));
    EXPECT_FALSE(switchedOff->commands());
}

TEST_F(PlannerFactoryTest, RulesInOrder) {
    settings.instructions = "Person rule";
    assign(narrow());
    PlannerFactory::Setup with = setup();
    with.engine = std::make_shared<FactoryToolBase>();
    auto planner = std::dynamic_pointer_cast<ToolPlanner>(make(with));
    ASSERT_NE(planner, nullptr);
    const std::string& system = planner->system();
    const std::vector<std::size_t> at{
        system.find("Constructor rule"), system.find(PlannerFactory::foldersRule()),
        system.find(PlannerFactory::specialistRules(narrow()).back()), system.find("Person rule")};
    for (const std::size_t position : at) {
        ASSERT_NE(position, std::string::npos);
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));

    EXPECT_EQ(PlannerFactory::foldersRule().size(), 503U + 4U);  // two curly quotes of 3 bytes
    EXPECT_TRUE(PlannerFactory::specialistRules(Specialist::tovin()).empty());

    Specialist open = narrow();
    open.name.clear();
    open.role.clear();
    open.permissions = Specialist::Permissions::all();
    EXPECT_EQ(PlannerFactory::specialistRules(open), open.rules());

    const std::vector<std::string> lines = PlannerFactory::specialistRules(narrow());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("browser, commands, memory"), std::string::npos) << lines.back();
}

TEST_F(PlannerFactoryTest, Recall) {
    auto memory = std::make_shared<FactoryMemory>(
        clock, std::chrono::milliseconds(0),
        std::vector<MemoryItem>{factoryMemory("Likes tea"),
                                factoryMemory("Earlier in this conversation: hi"),
                                factoryMemory("asked → answered")});
    const auto found = PlannerFactory::recall(memory, "tea", std::chrono::seconds(1), *clock);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].text, "Likes tea");
    EXPECT_EQ(memory->askedLimit.load(), 5);
    EXPECT_EQ(memory->askedScore.load(), 0.3);

    auto failing = std::make_shared<FactoryMemory>(clock, std::chrono::milliseconds(0),
                                                   std::vector<MemoryItem>{}, true);
    EXPECT_TRUE(PlannerFactory::recall(failing, "tea", std::chrono::seconds(1), *clock).empty());

    // A slow search: recall returns when the clock reaches one second, with nothing.
    auto slow = std::make_shared<FactoryMemory>(clock, std::chrono::seconds(5),
                                                std::vector<MemoryItem>{factoryMemory("Late")});
    const ManualClock::TimePoint start = clock->now();
    std::thread mover([&] {
        clock->waitForSleepers(2);
        clock->advance(std::chrono::seconds(1));
    });
    EXPECT_TRUE(PlannerFactory::recall(slow, "tea", std::chrono::seconds(1), *clock).empty());
    mover.join();
    EXPECT_EQ(clock->now() - start, std::chrono::seconds(1));

    // Without the memory permission the service is never asked.
    auto unasked = std::make_shared<FactoryMemory>(clock, std::chrono::milliseconds(0),
                                                   std::vector<MemoryItem>{});
    PlannerFactory::Setup with = setup();
    with.memory = unasked;
    assign(narrow());
    make(with);
    EXPECT_FALSE(unasked->asked.load());
}

TEST_F(PlannerFactoryTest, OutsideATaskTheDefaultSpecialistPlans) {
    assign(narrow());
    PlannerFactory::Setup with = setup();
    with.engine = std::make_shared<FactoryToolBase>();
    with.appsOff = [](const Uuid& task) {
        return task == TaskScope::outside ? std::set<std::string>{"notion"}
                                          : std::set<std::string>{};
    };
    auto planner = std::dynamic_pointer_cast<ToolPlanner>(PlannerFactory(with)("warm up", {}));
    ASSERT_NE(planner, nullptr);
    EXPECT_TRUE(planner->denied().empty());
    ASSERT_EQ(planner->apps().size(), 1U);
    EXPECT_EQ(planner->apps()[0].connector, "slack");
}

TEST_F(PlannerFactoryTest, TheJsonLinePlannerKeepsToTheSpecialistsPermissions) {
    auto inner = std::make_shared<test::ScriptedPlanner>();
    const std::string reason = PlannerFactory::specialistRules(narrow()).back();
    Specialist::Permissions noBrowser = narrow().permissions;
    struct Case {
        const char* name;
        ComputerAction action;
        bool refused;
    };
    const std::vector<Case> cases{
        {"open", ComputerAction::open(*Url::parse("https://a.example/")), true},
        {"a file read", ComputerAction::file(FileOperation::read("~/Shared/a.txt")), false},
        {"a click", ComputerAction::click(ActionTarget{.label = "Go"}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inner->then(PlannedStep::act(c.action, "Working"));
        PermittedPlanner planner(inner, noBrowser, reason);
        const PlannedStep step = planner.next("r", {}, ScreenSnapshot{}, std::nullopt, {});
        EXPECT_EQ(step == PlannedStep::giveUp(reason), c.refused);
    }
    Specialist::Permissions noFiles = Specialist::Permissions::all();
    noFiles.files = false;
    inner->then(PlannedStep::act(ComputerAction::file(FileOperation::read("~/Shared/a.txt")), "R"));
    PermittedPlanner files(inner, noFiles, "off");
    EXPECT_EQ(files.next("r", {}, ScreenSnapshot{}, std::nullopt, {}), PlannedStep::giveUp("off"));

    // The factory wraps the JSON-line planner of such a specialist.
    assign(narrow());
    EXPECT_NE(std::dynamic_pointer_cast<PermittedPlanner>(make(setup())), nullptr);
}

}  // namespace
}  // namespace tovin
