#include "TovinApp/Shell/BrowserAway.h"

#include <gtest/gtest.h>

#include "Support/ManualExecutor.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

TovinTask awayTask(const Uuid& id, TaskState state, std::optional<HelpRequest> help) {
    return TovinTask(id, "Pay the electricity bill", "Electricity bill", state, "Working", {},
                     std::move(help), {}, Date(800'000'000), std::nullopt);
}

TEST(BrowserAwayTest, OnlyASignInWaitingWhileTheMainWindowIsAwayKeepsTheBrowserAway) {
    const HelpRequest signIn = HelpRequest::login("Voltia Energia", "http://127.0.0.1:8765");
    const HelpRequest choice = HelpRequest::choice("Which shop?", {"A", "B"});
    struct Case {
        const char* name;
        TaskState state;
        std::optional<HelpRequest> help;
        bool mainShown;
        bool away;
    };
    const Case cases[] = {
        {"a sign-in, the window closed", TaskState::needsYou, signIn, false, true},
        {"a sign-in, the window shown", TaskState::needsYou, signIn, true, false},
        {"another question, the window closed", TaskState::needsYou, choice, false, false},
        {"a task at work, the window closed", TaskState::running, std::nullopt, false, false},
        {"a sign-in left on an ended task", TaskState::stopped, signIn, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrowserAway::away({awayTask(Uuid::random(), c.state, c.help)}, c.mainShown),
                  c.away)
            << c.name;
    }
    EXPECT_FALSE(BrowserAway::away({}, false));
}

TEST(BrowserAwayTest, TheBrowserGoesAwayAndComesBackOnceEach) {
    auto main = std::make_shared<test::ManualExecutor>();
    const Uuid id = Uuid::random();
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store({awayTask(id, TaskState::running, std::nullopt)}, {}, std::move(services));
    bool shown = false;
    std::vector<bool> told;
    BrowserAway rule(
        store, [&] { return shown; }, [&](bool away) { told.push_back(away); });
    rule.install(nullptr);
    EXPECT_TRUE(told.empty()) << "the browser is where it is until a sign-in waits";

    const auto receive = [&](TaskState state, std::optional<HelpRequest> help) {
        store.receive(awayTask(id, state, std::move(help)));
        main->advance(PrototypeStore::gatherFor);
        main->runReady();
    };
    receive(TaskState::needsYou, HelpRequest::login("Voltia Energia", "http://127.0.0.1:8765"));
    rule.update();
    EXPECT_EQ(told, std::vector<bool>{true});
    // The person opens the window from the notice: the browser comes back behind it.
    shown = true;
    rule.update();
    rule.update();
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    shown = false;
    receive(TaskState::running, std::nullopt);
    rule.update();
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// With Tovin's window on screen, each card that begins to wait sends the browser behind it once:
// a desktop may leave the browser over the card's buttons otherwise.
TEST(BrowserAwayTest, EachNewCardSendsTheBrowserBehindTovinsWindow) {
    auto main = std::make_shared<test::ManualExecutor>();
    const Uuid id = Uuid::random();
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store({awayTask(id, TaskState::running, std::nullopt)}, {}, std::move(services));
    std::vector<bool> told;
    BrowserAway rule(
        store, [] { return true; }, [&](bool away) { told.push_back(away); });
    rule.install(nullptr);
    const auto receive = [&](TaskState state, std::optional<HelpRequest> help) {
        store.receive(awayTask(id, state, std::move(help)));
        main->advance(PrototypeStore::gatherFor);
        main->runReady();
        rule.update();
    };
    Approval order{Uuid::random(), Approval::Kind::buy, "Place order on Lumo shop", {}};
    receive(TaskState::needsYou, HelpRequest::approval(order));
    EXPECT_EQ(told, std::vector<bool>{false});
    rule.update();
    EXPECT_EQ(told, std::vector<bool>{false}) << "once per card";
    receive(TaskState::running, std::nullopt);
    receive(TaskState::needsYou, HelpRequest::login("Voltia Energia", "http://127.0.0.1:8765"));
    EXPECT_EQ(told, (std::vector<bool>{false, false}));
}

// Where only the compositor places windows, the browser can't be sent behind Tovin's: it is
// minimised while a card waits in the shown window, and comes back once none does.
TEST(BrowserAwayTest, WhereTheBrowserCantGoBehindACardMinimisesItUntilAnswered) {
    const Approval order{Uuid::random(), Approval::Kind::buy, "Place order on Lumo shop", {}};
    EXPECT_TRUE(BrowserAway::away(
        {awayTask(Uuid::random(), TaskState::needsYou, HelpRequest::approval(order))}, true, true));
    EXPECT_FALSE(BrowserAway::away(
        {awayTask(Uuid::random(), TaskState::needsYou, HelpRequest::approval(order))}, true));
    EXPECT_FALSE(BrowserAway::away({awayTask(Uuid::random(), TaskState::running, std::nullopt)},
                                   true, true));

    auto main = std::make_shared<test::ManualExecutor>();
    const Uuid id = Uuid::random();
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore store({awayTask(id, TaskState::running, std::nullopt)}, {}, std::move(services));
    std::vector<bool> told;
    BrowserAway rule(
        store, [] { return true; }, [&](bool away) { told.push_back(away); }, true);
    rule.install(nullptr);
    const auto receive = [&](TaskState state, std::optional<HelpRequest> help) {
        store.receive(awayTask(id, state, std::move(help)));
        main->advance(PrototypeStore::gatherFor);
        main->runReady();
        rule.update();
    };
    receive(TaskState::needsYou, HelpRequest::approval(order));
    EXPECT_EQ(told, std::vector<bool>{true});
    receive(TaskState::running, std::nullopt);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tovin
