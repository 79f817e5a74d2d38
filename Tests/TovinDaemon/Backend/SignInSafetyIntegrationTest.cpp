#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Support/Deadline.h"
#include "Support/FocusLock.h"
#include "Support/KeptPromptsEngine.h"
#include "Support/LoopbackServer.h"
#include "Support/RecordedTrace.h"
#include "Support/ScriptedHome.h"
#include "Support/TempDir.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Backend/LocalBackend.h"
#include "TovinDaemon/Runner/TaskRunner.h"
#include "TovinInfer/Engine/MockEngine.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Text/PercentEncoding.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSafetyEmail = "anna.rossi@mail.example";
constexpr const char* kSafetyPassword = "volt ia/2026!";

// A booking form with the payment fields on one page, at an address without a checkout word.
constexpr const char* kCheckoutPage = R"(<!doctype html>
<html><head><title>Your booking</title></head><body>
<h1>Studio Lumen: your details</h1>
<form action="/booking/pay" method="post">
  <label for="name">Name</label> <input id="name" name="name" type="text">
  <label for="email">Email</label> <input id="email" name="email" type="email">
  <label for="card">Card number</label> <input id="card" name="card" type="text">
  <button type="submit">Pay</button>
</form>
</body></html>)";

// A portal's sign-in whose form sends by GET, so the next address holds what was typed; served
// as it is by the portal and by a look-alike on another port.
constexpr const char* kSignInPage = R"(<!doctype html>
<html><head><title>Voltia Energia: sign in</title></head><body>
<form action="/welcome" method="get">
  <label for="email">Email</label> <input id="email" name="email" type="text">
  <label for="password">Password</label> <input id="password" name="password" type="password">
  <button type="submit">Sign in</button>
</form>
</body></html>)";

constexpr const char* kWelcomePage = R"(<!doctype html>
<html><head><title>Voltia Energia: your account</title></head><body>
<h1>Welcome back</h1><p>Your September bill is ready.</p>
</body></html>)";

test::LoopbackReply safetyPage(const char* html) {
    test::LoopbackReply reply = test::LoopbackReply::text(html);
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

// The back end on its real chain (the built driver and Chromium under the test X server), the
// scripted planner engine and a database file, on loopback pages of our own.
class SignInSafetyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        for (test::LoopbackServer* site : {&portal_, &lookAlike_}) {
            site->reply("GET", "/login", safetyPage(kSignInPage));
            site->reply("GET", "/welcome", safetyPage(kWelcomePage));
        }
        shop_.reply("GET", "/booking/details", safetyPage(kCheckoutPage));
        shop_.reply("POST", "/booking/pay", safetyPage("<title>Booked</title><p>Booked</p>"));
        shop_.reply("GET", "/booking/pay", safetyPage("<title>Booked</title><p>Booked</p>"));
    }
    void TearDown() override {
        chain_.reset();
        // Each test is a run of its own: the values it signed in with end with it.
        TaskSecrets::forgetRun();
    }

    void script(const std::string& match, const std::vector<Json>& steps) {
        home_.script(match, steps);
    }

    std::shared_ptr<LocalBackend> backend() {
        files_ = home_.taskFiles();
        chain_.emplace(files_, TOVIN_DRIVER_PROGRAM);
        agentComputer_ = chain_->computer;
        engine_ = std::make_shared<test::KeptPromptsEngine>(
            std::make_shared<MockEngine>(home_.scripts()));
        return test::scriptedBackend(home_, *chain_, files_, engine_);
    }

    fs::path databaseFile() const { return home_.databaseFile(); }

    // The task's updates until `until` holds for it; nothing when the task ends first (unless
    // `until` accepts an ended task) or the deadline passes.
    std::optional<TovinTask> waitFor(TaskUpdates::Stream& updates, const Uuid& id,
                                     Deadline& deadline,
                                     const std::function<bool(const TovinTask&)>& until) {
        for (;;) {
            std::optional<TovinTask> update = updates.next(deadline.token());
            if (!update) {
                ADD_FAILURE() << "no update in time";
                return std::nullopt;
            }
            if (update->id() != id) {
                continue;
            }
            if (until(*update)) {
                return update;
            }
            if (hasEnded(update->state)) {
                ADD_FAILURE() << "ended first: " << encodeJsonText(*update);
                return std::nullopt;
            }
        }
    }

    static const HelpRequest::Login* loginOf(const std::optional<TovinTask>& task) {
        return task && task->help ? task->help->as<HelpRequest::Login>() : nullptr;
    }
    static const HelpRequest::Login* loginOf(const TovinTask& task) {
        return task.help ? task.help->as<HelpRequest::Login>() : nullptr;
    }

    test::DriverFocusLock focus_;
    test::ScriptedHome home_;
    test::LoopbackServer portal_;
    test::LoopbackServer lookAlike_;
    test::LoopbackServer shop_;
    std::shared_ptr<PersonFiles> files_;
    std::optional<test::DriverChain> chain_;
    std::shared_ptr<AgentComputer> agentComputer_;
    std::shared_ptr<test::KeptPromptsEngine> engine_;
};

// The name typed with a line break in it is the Return key on the booking form, whose "Pay"
// sends its card fields: the person is asked before anything is sent, as for the order it is, and
// a no sends nothing.
TEST_F(SignInSafetyTest, ALineBreakTypedIntoTheNameFieldAsksBeforeTheFormIsSent) {
    script("Book the studio",
           {Json{{"action", {{"open", shop_.url("/booking/details")}}}},
            Json{{"action", {{"type", "Anna Rossi\nc/o Studio"}, {"into", "Name"}}}},
            Json{{"fail", "The person did not want to pay."}}});
    auto back = backend();
    TaskUpdates::Stream updates = back->updates();
    const Uuid id = back->start("Book the studio for Anna", {}, std::nullopt);
    Deadline deadline(std::chrono::seconds(180));
    const std::optional<TovinTask> asking =
        waitFor(updates, id, deadline, [](const TovinTask& task) {
            return task.help && task.help->as<HelpRequest::ApprovalNeeded>() != nullptr;
        });
    ASSERT_TRUE(asking.has_value());
    const Approval approval = asking->help->as<HelpRequest::ApprovalNeeded>()->approval;
    EXPECT_EQ(approval.kind, Approval::Kind::buy);
    // The site has only an address of this computer: the approval names the page.
    EXPECT_EQ(approval.summary, "Place order on Your booking");
    // The page shows no amount: the card says so rather than guess one.
    EXPECT_EQ(approval.details,
              (std::vector<std::string>{"Button: Pay", "Amount: not shown on the page"}));
    EXPECT_EQ(shop_.requestsFor("/booking/pay").size(), 0u) << "sent before asking";

    back->answer(id, approval.id, ApprovalAnswer::declined());
    const std::optional<TovinTask> ended =
        waitFor(updates, id, deadline, [](const TovinTask& task) { return hasEnded(task.state); });
    ASSERT_TRUE(ended.has_value());
    EXPECT_NE(ended->state, TaskState::done);
    back->runner()->wait(id, deadline.token());
    EXPECT_EQ(shop_.requestsFor("/booking/pay").size(), 0u);
}

// Signed in on the portal through the card, on a form that sends by GET: the password is in the
// next page's address, and in nothing built for the planner or written for the task. Then a
// look-alike on another port of the same host asks for the same sign-in: its card names its port
// and warns, and "Don't Sign In" lets the task go on without it.
TEST_F(SignInSafetyTest, APasswordSentByGetStaysOutOfPromptsAndFilesAndALookAlikeIsNamed) {
    test::RecordedTrace trace;
    script("Pay my energy bill", {Json{{"action", {{"open", portal_.url("/login")}}}},
                                  Json{{"help", "login"}, {"site", "Voltia Energia"}},
                                  Json{{"action", {{"open", lookAlike_.url("/login")}}}},
                                  Json{{"help", "login"}, {"site", "Voltia Energia"}},
                                  Json{{"fail", "A sign-in is needed to pay the bill."}}});
    Uuid id;
    {
        auto back = backend();
        TaskUpdates::Stream updates = back->updates();
        id = back->start("Pay my energy bill", {}, std::nullopt);
        Deadline deadline(std::chrono::seconds(240));
        const std::optional<TovinTask> first = waitFor(
            updates, id, deadline, [](const TovinTask& task) { return loginOf(task) != nullptr; });
        ASSERT_NE(loginOf(first), nullptr);
        const std::string portalOrigin = "http://127.0.0.1:" + std::to_string(portal_.port());
        EXPECT_EQ(loginOf(first)->origin, portalOrigin);
        EXPECT_EQ(loginOf(first)->warning(), std::nullopt);
        EXPECT_EQ(back->signIn(id, kSafetyEmail, kSafetyPassword), TaskBackend::SignIn::signedIn);

        const std::optional<TovinTask> second =
            waitFor(updates, id, deadline, [&](const TovinTask& task) {
                return loginOf(task) != nullptr && loginOf(task)->origin != portalOrigin;
            });
        const HelpRequest::Login* lookAlike = loginOf(second);
        ASSERT_NE(lookAlike, nullptr);
        const std::string lookAlikePort = std::to_string(lookAlike_.port());
        EXPECT_EQ(lookAlike->title(), "Sign in to 127.0.0.1:" + lookAlikePort);
        EXPECT_EQ(lookAlike->warning(), "This is not where you signed in before: 127.0.0.1:" +
                                            std::to_string(portal_.port()) + ".");
        back->resolveHelp(id, false);  // "Don't Sign In"

        const std::optional<TovinTask> ended = waitFor(
            updates, id, deadline, [](const TovinTask& task) { return hasEnded(task.state); });
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->state, TaskState::failed) << "went on, then gave up: " << ended->status;
        back->runner()->wait(id, deadline.token());
    }
    const auto signedIn = portal_.requestsFor("/welcome");
    ASSERT_EQ(signedIn.size(), 1u);
    EXPECT_NE(signedIn.front().target.find("password=volt+ia%2F2026%21"), std::string::npos)
        << signedIn.front().target;
    EXPECT_TRUE(lookAlike_.requestsFor("/welcome").empty());

    // The planner went on after the "no", told so, and saw the address with the values masked.
    const std::vector<std::string> prompts = engine_->prompts();
    const auto anyPrompt = [&](std::string_view part) {
        return std::any_of(prompts.begin(), prompts.end(), [&](const std::string& prompt) {
            return prompt.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(anyPrompt("chose not to sign in"));
    EXPECT_TRUE(anyPrompt("\u2022\u2022\u2022"));

    // The values in every spelling an address or a form gives them.
    std::vector<std::string> forms;
    for (const std::string value : {kSafetyEmail, kSafetyPassword}) {
        forms.push_back(value);
        forms.push_back(text::percentEncode(value, text::PercentEncodeSet::unreserved()));
        forms.push_back(text::percentEncode(value, text::PercentEncodeSet::formUrlencoded()));
        forms.push_back(text::percentEncode(value, text::PercentEncodeSet::urlQueryValue()));
    }
    const auto expectNone = [&](std::string_view where, std::string_view text) {
        for (const std::string& form : forms) {
            EXPECT_EQ(text.find(form), std::string_view::npos) << form << " in " << where;
        }
    };
    for (const std::string& prompt : prompts) {
        expectNone("a prompt", prompt);
    }
    for (const Json& event : trace.events()) {
        expectNone("the trace", event.dump());
    }
    // The journal's database (and its log) and every file the task has: its folders, its
    // trajectory and its audit.
    std::vector<fs::path> written = {databaseFile(), fs::path(databaseFile().string() + "-wal")};
    for (const fs::path& root :
         {home_.path() / "Tasks", AppPaths::current().applicationSupport()}) {
        if (!fs::exists(root)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                written.push_back(entry.path());
            }
        }
    }
    bool sawSteps = false;
    for (const fs::path& file : written) {
        sawSteps = sawSteps || file.filename() == "steps.jsonl";
        if (const auto bytes = files::readFile(file)) {
            expectNone(file.string(), *bytes);
        }
    }
    EXPECT_TRUE(sawSteps);
}

// The card was shown for the portal; before the person answers, the tab moves to another port of
// the same host. Nothing is typed there, and the card hears why.
TEST_F(SignInSafetyTest, NothingIsTypedWhenTheTabMovedToAnotherPortBeforeTheSignIn) {
    script("Check my energy account", {Json{{"action", {{"open", portal_.url("/login")}}}},
                                       Json{{"help", "login"}, {"site", "Voltia Energia"}},
                                       Json{{"fail", "A sign-in is needed."}}});
    auto back = backend();
    TaskUpdates::Stream updates = back->updates();
    const Uuid id = back->start("Check my energy account", {}, std::nullopt);
    Deadline deadline(std::chrono::seconds(180));
    const std::optional<TovinTask> asking = waitFor(
        updates, id, deadline, [](const TovinTask& task) { return loginOf(task) != nullptr; });
    ASSERT_NE(loginOf(asking), nullptr);

    agentComputer_->perform(ComputerAction::open(*Url::parse(lookAlike_.url("/login"))), {});
    EXPECT_EQ(back->signIn(id, kSafetyEmail, kSafetyPassword), TaskBackend::SignIn::pageChanged);
    EXPECT_TRUE(lookAlike_.requestsFor("/welcome").empty());
    EXPECT_TRUE(portal_.requestsFor("/welcome").empty());
    ASSERT_TRUE(back->runner()->task(id)->help.has_value()) << "the card stays";

    back->resolveHelp(id, false);
    waitFor(updates, id, deadline, [](const TovinTask& task) { return hasEnded(task.state); });
    back->runner()->wait(id, deadline.token());
}

}  // namespace
}  // namespace tovin
