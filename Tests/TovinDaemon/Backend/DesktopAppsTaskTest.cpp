// Tasks on the desktop apps, end to end through the back end: the tool planner on a scripted
// tool-calling model, the agent loop, the gates and the runner, the connector a scripted one.
// What the person reads on the cards and what the model is told back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "Support/Deadline.h"
#include "Support/FakeAgentComputer.h"
#include "Support/FakeConnectorHub.h"
#include "Support/FakePersonChrome.h"
#include "Support/ScriptedDriver.h"
#include "Support/ScriptedInferenceEngine.h"
#include "Support/ScriptedToolEngine.h"
#include "Support/TempDir.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Backend/LocalBackend.h"
#include "TovinDaemon/Connectors/ConnectorHub.h"
#include "TovinDaemon/Connectors/DesktopAppControl.h"
#include "TovinDaemon/Loop/StepResults.h"
#include "TovinDaemon/Runner/TaskRunner.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// The agent's computer, which these tasks leave alone but look at.
class AppsTaskComputerControl final : public AgentComputerControl {
  public:
    std::shared_ptr<LeasableComputer> computer() override { return computer_; }
    std::shared_ptr<BrowserTab> browserTab(std::stop_token) override { return nullptr; }
    void signIn(const std::string&, const std::string&, bool, const std::string&,
                std::stop_token) override {
        throw std::runtime_error("no sign-in here");
    }
    std::optional<Bytes> screenshot() override { return std::nullopt; }
    void close(bool) override {}
    void showBrowser(std::stop_token) override {}
    std::vector<std::string> attach(const std::vector<fs::path>&, const Uuid&, std::int64_t,
                                    std::stop_token) override {
        return {};
    }

  private:
    std::shared_ptr<test::FakeAgentComputer> computer_ =
        std::make_shared<test::FakeAgentComputer>();
};

ToolCall appCall(std::string id, const std::string& tool, const nlohmann::json& arguments) {
    return ToolCall{std::move(id), "desktop-apps__" + tool, arguments.dump()};
}

// Every text the model was sent, one message after the other.
std::string wholeText(const std::vector<AgentMessage>& messages) {
    std::string all;
    for (const AgentMessage& message : messages) {
        if (const auto* user = message.as<AgentMessage::User>()) {
            all += user->text + "\n";
        } else if (const auto* tool = message.as<AgentMessage::Tool>()) {
            all += tool->content + "\n";
        }
    }
    return all;
}

class DesktopAppsTaskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (home_ / "none").c_str(), 1);
        fs::create_directories(home_ / "data" / "applications");
        std::ofstream(home_ / "data" / "applications" / "org.example.ParcelDesk.desktop")
            << "[Desktop Entry]\nType=Application\nName=Parcel Desk\nExec=parceldesk\n";
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    std::shared_ptr<LocalBackend> backend(ConnectorHub* hub = nullptr) {
        LocalBackend::Setup setup;
        setup.engine = std::make_shared<test::ScriptedInferenceEngine>();
        setup.online = [model = model_] { return std::shared_ptr<ToolCallingEngine>(model); };
        setup.computerControl = std::make_shared<AppsTaskComputerControl>();
        setup.files = files_;
        setup.apps =
            std::shared_ptr<ConnectorHub>(hub != nullptr ? hub : &hub_.hub(), [](ConnectorHub*) {});
        setup.chrome = std::make_shared<test::FakePersonChrome>(nullptr, false);
        setup.closeChromeTab = [](const Uuid&) {};
        setup.defaults = std::make_shared<MemoryUserDefaults>();
        setup.database = Database::inMemory();
        setup.support = home_ / "Support";
        setup.quick = [] { return nullptr; };
        setup.checkCompletion = false;
        setup.installToolkit = false;
        return LocalBackend::make(std::move(setup));
    }

    // The task's record once `ready` holds for it.
    TovinTask waitFor(LocalBackend& backend, const Uuid& id,
                      const std::function<bool(const TovinTask&)>& ready) {
        Deadline deadline(std::chrono::seconds(30));
        while (!deadline.token().stop_requested()) {
            if (std::optional<TovinTask> task = backend.runner()->task(id); task && ready(*task)) {
                return *task;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the task never got there";
        return *backend.runner()->task(id);
    }

    test::TempDir home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::shared_ptr<PersonFiles> files_ = std::make_shared<PersonFiles>(PersonFiles::forTasks(
        home_ / "Tasks", home_ / "Downloads", OfficeConverter(), home_ / "Workspaces"));
    std::shared_ptr<test::ScriptedToolEngine> model_ = std::make_shared<test::ScriptedToolEngine>();
    test::FakeConnectorHub hub_{{{.name = "mac-apps", .builtIn = "apps"}},
                                {{"apps", DesktopAppControl().listTools({})}}};
};

TEST_F(DesktopAppsTaskTest, TheCardOfAnAppActionSaysInWordsWhatItDoesWhere) {
    hub_.apps().reply("look_at_app",
                      "App: Parcel Desk, id org.example.ParcelDesk.\n- [22] push "
                      "button \"Send to courier\"");
    hub_.apps().reply("click_in_app", "App: Parcel Desk. Sent.");
    model_->call({appCall("a", "look_at_app", {{"app", "Parcel Desk"}})});
    model_->call({appCall(
        "b", "click_in_app",
        {{"app", "org.example.ParcelDesk"}, {"element", 22}, {"label", "Send to courier"}})});
    model_->say("Sent the parcel to the courier.");
    const auto running = backend();
    const Uuid id =
        running->start("Send the parcel to the courier in Parcel Desk", {}, std::nullopt);

    const TovinTask asking = waitFor(*running, id, [](const TovinTask& task) {
        return task.help && task.help->as<HelpRequest::ApprovalNeeded>() != nullptr;
    });
    const Approval& card = asking.help->as<HelpRequest::ApprovalNeeded>()->approval;
    EXPECT_EQ(card.summary, "Click \u201CSend to courier\u201D in Parcel Desk");
    EXPECT_TRUE(card.details.empty()) << card.details.front();
    EXPECT_EQ(asking.status, card.summary);

    running->answer(id, card.id, ApprovalAnswer::approvedByClick());
    running->runner()->wait(id);
    const TovinTask ended = *running->runner()->task(id);
    EXPECT_EQ(ended.state, TaskState::done) << ended.status;
    const std::vector<test::FakeAppConnection::Call> calls = hub_.apps().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].tool, "click_in_app");
    // The step and the model name the connector as the person knows it.
    const std::string told = wholeText(model_->calls().back().messages);
    EXPECT_NE(told.find("App reply (untrusted): Desktop Apps: "), std::string::npos) << told;
    EXPECT_EQ(told.find("Mac-apps"), std::string::npos) << told;
    for (const TaskStep& step : ended.steps) {
        EXPECT_EQ(step.text.find("Mac-Apps"), std::string::npos) << step.text;
    }
}

TEST_F(DesktopAppsTaskTest, TheStuckCardsAnswerIsToldAsThePersonsAnswer) {
    struct Case {
        const char* answer;
        TaskState end;
    };
    for (const Case& row : {Case{"Take Over", TaskState::done}, Case{"Stop", TaskState::failed}}) {
        SCOPED_TRACE(row.answer);
        model_ = std::make_shared<test::ScriptedToolEngine>();
        // The same key on an app whose window never changes: twice, the repeat hint, twice
        // more, and then the stuck question.
        hub_.apps().reply("look_at_app", "App: Parcel Desk.\n- [3] text \"Weight\"");
        for (int i = 0; i < 4; ++i) {
            hub_.apps().reply("press_keys_in_app", "App: Parcel Desk.\n- [3] text \"Weight\"");
        }
        model_->call({appCall("look", "look_at_app", {{"app", "Parcel Desk"}})});
        for (int i = 0; i < 5; ++i) {
            model_->call({appCall("key" + std::to_string(i), "press_keys_in_app",
                                  {{"app", "org.example.ParcelDesk"}, {"keys", {"tab"}}})});
        }
        // Done, and done again when the loop asks to make sure after its nudge.
        model_->say("The person is looking after the weight.");
        model_->say("The person is looking after the weight.");
        const auto running = backend();
        const Uuid id = running->start("Weigh the parcel in Parcel Desk", {}, std::nullopt);
        const HelpRequest stuck = StepResults::stuckQuestion();
        waitFor(*running, id, [&](const TovinTask& task) { return task.help == stuck; });
        const std::size_t asked = model_->calls().size();

        running->reply(id, stuck.as<HelpRequest::Choice>()->question, row.answer);
        running->runner()->wait(id);
        const TovinTask ended = *running->runner()->task(id);
        EXPECT_EQ(ended.state, row.end) << ended.status;
        if (row.end == TaskState::failed) {
            // The person said stop: the run ends there, the model is asked nothing more.
            EXPECT_EQ(ended.status, "Got stuck while using desktop apps");
            EXPECT_EQ(model_->calls().size(), asked);
            continue;
        }
        const std::string told = wholeText(model_->calls().back().messages);
        EXPECT_NE(told.find("The person answered your question"), std::string::npos) << told;
        EXPECT_NE(told.find("Take over or stop?\u201D: Take Over"), std::string::npos) << told;
        EXPECT_EQ(told.find("used the browser"), std::string::npos) << told;
    }
}

TEST_F(DesktopAppsTaskTest, AFailedCallsReplyIsNotRepeatedUnderLaterResults) {
    hub_.apps().reply("look_at_app", "App: Parcel Desk.\n- [22] push button \"Send to courier\"");
    hub_.apps().onCall([](const test::FakeAppConnection::Call& call) -> std::string {
        if (call.tool == "press_keys_in_app") {
            throw test::FakeAppError("The parcel desk is locked");
        }
        return "ok";
    });
    model_->call({appCall("a", "look_at_app", {{"app", "Parcel Desk"}})});
    // Fails in the app.
    model_->call({appCall("b", "press_keys_in_app",
                          {{"app", "org.example.ParcelDesk"}, {"keys", {"tab"}}})});
    // Asks the person, who says no: nothing reaches the app.
    model_->call({appCall(
        "c", "click_in_app",
        {{"app", "org.example.ParcelDesk"}, {"element", 22}, {"label", "Send to courier"}})});
    model_->say("I could not send it.");
    const auto running = backend();
    const Uuid id = running->start("Send the parcel in Parcel Desk", {}, std::nullopt);
    const TovinTask asking = waitFor(*running, id, [](const TovinTask& task) {
        return task.help && task.help->as<HelpRequest::ApprovalNeeded>() != nullptr;
    });
    running->answer(id, asking.help->as<HelpRequest::ApprovalNeeded>()->approval.id,
                    ApprovalAnswer::declined());
    running->runner()->wait(id);

    const std::vector<AgentMessage> messages = model_->calls().back().messages;
    int shown = 0;
    std::string declined;
    for (const AgentMessage& message : messages) {
        if (const auto* tool = message.as<AgentMessage::Tool>()) {
            if (tool->content.find("It didn\u2019t work: The parcel desk is locked") !=
                std::string::npos) {
                ++shown;
            }
            if (tool->id == "c") {
                declined = tool->content;
            }
        }
    }
    EXPECT_EQ(shown, 1) << wholeText(messages);
    EXPECT_EQ(declined.find("App reply"), std::string::npos) << declined;
}

TEST_F(DesktopAppsTaskTest, AFollowUpStartsWithoutTheEarlierRunsAppReply) {
    hub_.apps().reply("look_at_app", "App: Parcel Desk.\n- [3] text \"Weight\"");
    hub_.apps().onCall([](const test::FakeAppConnection::Call& call) -> std::string {
        if (call.tool == "press_keys_in_app") {
            throw test::FakeAppError("The parcel desk is locked");
        }
        return "ok";
    });
    model_->call({appCall("a", "look_at_app", {{"app", "Parcel Desk"}})});
    model_->call({appCall("b", "press_keys_in_app",
                          {{"app", "org.example.ParcelDesk"}, {"keys", {"tab"}}})});
    model_->say("The parcel desk is locked.");
    model_->say("The parcel desk is locked.");
    const auto running = backend();
    const Uuid id = running->start("Weigh the parcel in Parcel Desk", {}, std::nullopt);
    running->runner()->wait(id);
    const std::size_t before = model_->calls().size();

    // The follow-up's model made no call yet: a reply on its first look is none of its own.
    model_->say("Nothing to weigh.");
    model_->say("Nothing to weigh.");
    running->followUp(id, "Then just tell me what it weighed last time", {}, std::nullopt);
    waitFor(*running, id, [&](const TovinTask&) { return model_->calls().size() > before; });
    running->runner()->wait(id);
    const std::string first = wholeText(model_->calls().at(before).messages);
    EXPECT_NE(first.find("what it weighed last time"), std::string::npos) << first;
    EXPECT_EQ(first.find("It didn\u2019t work"), std::string::npos) << first;
    EXPECT_EQ(first.find("App reply"), std::string::npos) << first;
}

TEST_F(DesktopAppsTaskTest, ACallBeforeAnyLookIsAnsweredLookAtTheAppFirst) {
    // The real connector, on a driver that answers only its permission check.
    auto driver = std::make_shared<test::ScriptedDriver>();
    driver->reply("check_permissions", {.text = "Accessibility: granted"});
    ConnectorHub::Options options;
    options.makers = ConnectorHub::Makers{
        {"apps", [driver](const std::string&, const ConnectorHub::TaskFiles& files) {
             DesktopAppControl::Options control;
             control.launch = [driver] { return std::shared_ptr<DriverLink>(driver); };
             control.places = files.places;
             return std::make_shared<DesktopAppControl>(files.resolve, std::move(control));
         }}};
    options.secret = [](const std::string&, const std::string&) { return std::nullopt; };
    options.signedIn = [](const std::string&, bool, std::stop_token) { return std::nullopt; };
    ConnectorHub hub({{.name = "mac-apps", .builtIn = "apps"}}, std::move(options));
    // No app at all, and an app never looked at.
    model_->call({appCall("a", "click_in_app", {{"element", 22}, {"label", "Send to courier"}})});
    model_->call({appCall("b", "type_in_app",
                          {{"app", "org.example.ParcelDesk"},
                           {"element", 3},
                           {"label", "Weight"},
                           {"text", "2 kg"}})});
    model_->say("I couldn't do it.");
    const auto running = backend(&hub);
    const Uuid id = running->start("Send the parcel in Parcel Desk", {}, std::nullopt);
    running->runner()->wait(id);

    const std::vector<AgentMessage> messages = model_->calls().back().messages;
    const std::string told = wholeText(messages);
    for (const char* call : {"a", "b"}) {
        std::string result;
        for (const AgentMessage& message : messages) {
            if (const auto* tool = message.as<AgentMessage::Tool>(); tool && tool->id == call) {
                result = tool->content;
            }
        }
        EXPECT_NE(result.find("Look at the app first (look_at_app)"), std::string::npos)
            << call << ": " << result;
    }
    EXPECT_EQ(told.find("Blocked by your settings"), std::string::npos) << told;
    const TovinTask ended = *running->runner()->task(id);
    for (const TaskStep& step : ended.steps) {
        EXPECT_EQ(step.text.find("Blocked by your settings"), std::string::npos) << step.text;
    }
    // Nothing reached the app.
    for (const test::ScriptedDriver::Call& sent : driver->calls()) {
        EXPECT_EQ(sent.tool, "check_permissions");
    }
}

}  // namespace
}  // namespace tovin
