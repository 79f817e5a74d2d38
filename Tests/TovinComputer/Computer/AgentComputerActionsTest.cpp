#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

#include "Support/PauseRecordingClock.h"
#include "Support/ScriptedDriver.h"
#include "Support/TempDir.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Computer/ComputerErrors.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

DriverReply actReply(const nlohmann::json& value) {
    DriverReply reply;
    reply.structured = value.dump();
    return reply;
}

DriverReply actRefusal(const std::string& code) {
    return actReply({{"refusal", {{"code", code}, {"message", code}}}});
}

struct ActControl {
    std::string role;  // the page's own role: "textbox", "button"…
    std::string name;
    std::string value = {};
};

// A page whose controls' references are "<snapshot>:1", "<snapshot>:2"… in order.
DriverReply actPage(const std::string& snapshot, const std::vector<ActControl>& controls,
                    const std::string& title = "Form", const std::string& url = "https://e.com/") {
    nlohmann::json refs = nlohmann::json::array();
    std::string outline;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const std::string ref = snapshot + ":" + std::to_string(i + 1);
        refs.push_back({{"ref", ref},
                        {"role", controls[i].role},
                        {"name", controls[i].name},
                        {"value", controls[i].value}});
        outline += "- " + controls[i].role + " \"" + controls[i].name + "\" [ref=" + ref + "]\n";
    }
    return actReply(
        {{"page", {{"url", url}, {"title", title}}}, {"refs", refs}, {"outline", outline}});
}

class AgentComputerActionsTest : public ::testing::Test {
  protected:
    AgentComputerActionsTest() { build(); }

    // A computer that has not started its browser, on a new driver.
    void build() {
        computer_.reset();
        driver_ = std::make_shared<test::ScriptedDriver>();
        fs::create_directories(AgentComputer::profileFolder("tovin"));
        files::writeAtomically(AgentComputer::profileFolder("tovin") / AgentComputer::profileMarker,
                               "{}");
        driver_->reply("browser_prepare", actReply({{"prepared_pid", 42}}))
            .reply("list_windows", actReply({{"windows",
                                              {{{"pid", 42},
                                                {"window_id", 7},
                                                {"title", "Tab"},
                                                {"bounds", {{"width", 800}, {"height", 600}}}}}}}))
            .reply("get_browser_state",
                   actReply({{"binding_quality", "exact"},
                             {"mutation_allowed", true},
                             {"target_id", "T"},
                             {"tabs", {{{"tab_id", "B"}, {"active", true}}}}}));
        for (const char* tool :
             {"browser_navigate", "browser_click", "browser_type", "browser_pointer",
              "bring_to_front", "browser_downloads", "browser_back"}) {
            driver_->reply(tool, actReply(nlohmann::json::object()));
        }
        fs::create_directories(home_.path() / "Root");
        fs::create_directories(home_.path() / "Downloads");
        folders_ = std::make_shared<PersonFiles>(
            PersonFiles::forRoot(home_.path() / "Root", home_.path() / "Downloads",
                                 OfficeConverter(), home_.path() / "Workspaces"));
        AgentComputer::Options options;
        options.makeDriver = [this] { return driver_; };
        options.endProcess = [](int) { return false; };
        options.leftoverBrowsers = [](const std::string&) { return std::vector<int>{}; };
        options.clock = &clock_;
        options.files = folders_;
        options.defaultBrowser = [] { return std::nullopt; };
        computer_.emplace(std::move(options));
    }

    // Binds the browser and shows it `page`.
    AgentComputer& showing(const DriverReply& page) {
        computer_->ready({});
        driver_->replyFromNowOn("get_browser_state", page);
        computer_->observe({});
        return *computer_;
    }

    std::vector<std::string> tools() const {
        std::vector<std::string> names;
        for (const auto& call : driver_->calls()) {
            names.push_back(call.tool);
        }
        return names;
    }
    std::vector<nlohmann::json> arguments(const std::string& tool) const {
        std::vector<nlohmann::json> found;
        for (const auto& call : driver_->calls()) {
            if (call.tool == tool) {
                found.push_back(nlohmann::json::parse(call.arguments));
            }
        }
        return found;
    }
    static nlohmann::json page(nlohmann::json extra) {
        nlohmann::json out{{"session", "tovin"}, {"target_id", "T"}, {"tab_id", "B"}};
        out.update(extra);
        return out;
    }

    template <class E, class F>
    static std::string errorOf(F&& action) {
        try {
            action();
        } catch (const E& error) {
            return error.what();
        }
        ADD_FAILURE() << "no such error";
        return {};
    }

    test::TempDir home_;
    AppPaths::Override paths_{AppPaths::underHome(home_.path())};
    std::shared_ptr<test::ScriptedDriver> driver_ = std::make_shared<test::ScriptedDriver>();
    test::PauseRecordingClock clock_;
    std::shared_ptr<PersonFiles> folders_;
    std::optional<AgentComputer> computer_;
};

const std::vector<ActControl> actForm{
    {"textbox", "Email"}, {"textbox", "Name", "Ann"}, {"button", "Save"}};

TEST_F(AgentComputerActionsTest, OtherComputersActionsFailWithoutTheBrowser) {
    computer_->setLastRead(std::pair<std::string, std::string>{"~/Shared/a.txt", "hi"});
    const std::vector<std::pair<ComputerAction, std::string>> cases{
        {ComputerAction::connector({}), "Connected apps don’t use the browser"},
        {ComputerAction::command({}), "Commands run in the sandbox, not the browser"},
        {ComputerAction::browse({}), "Web jobs run in the browsing engine"},
    };
    for (const auto& [action, text] : cases) {
        EXPECT_EQ(errorOf<DriverError>([&] { computer_->perform(action, {}); }), text);
    }
    EXPECT_TRUE(driver_->calls().empty());
    EXPECT_EQ(computer_->closedSnapshot().elements.back().label, "~/Shared/a.txt: hi");
}

TEST_F(AgentComputerActionsTest, OpensOnlyWebPagesAfterStartingTheBrowser) {
    computer_->perform(ComputerAction::open(*Url::parse("HTTPS://example.com/a")), {});
    EXPECT_EQ(arguments("browser_navigate"),
              std::vector<nlohmann::json>{page({{"url", "HTTPS://example.com/a"}})});
    EXPECT_EQ(clock_.pauses().back(), 900ms);

    for (const char* address : {"mailto:a@example.com", "file:///etc/passwd", "example.com"}) {
        build();
        EXPECT_EQ(errorOf<DriverError>([&] {
                      computer_->perform(ComputerAction::open(*Url::parseLenient(address)), {});
                  }),
                  "Only web pages can be opened")
            << address;
        EXPECT_EQ(tools().front(), "browser_prepare");
        EXPECT_TRUE(arguments("browser_navigate").empty());
    }
}

// A page that stopped answering is left by the driver for a new tab: the computer follows it there,
// going back included.
TEST_F(AgentComputerActionsTest, FollowsTheDriverToTheTabThatReplacedAStuckOne) {
    AgentComputer& agent = showing(actPage("s1", actForm));
    driver_->replyFromNowOn("browser_navigate",
                            actReply({{"tab_id", "N"}, {"target_id", "N"}, {"replaced_tab", "B"}}));
    agent.perform(ComputerAction::open(*Url::parse("https://example.com/next")), {});
    agent.perform(ComputerAction::key("alt+Left"), {});
    EXPECT_EQ(
        arguments("browser_back"),
        (std::vector<nlohmann::json>{{{"session", "tovin"}, {"target_id", "N"}, {"tab_id", "N"}}}));
    driver_->replyFromNowOn("browser_back", actReply({{"tab_id", "M"}, {"target_id", "M"}}));
    agent.perform(ComputerAction::key("alt+Left"), {});
    agent.perform(ComputerAction::open(*Url::parse("https://example.com/last")), {});
    EXPECT_EQ(arguments("browser_navigate").back(),
              (nlohmann::json{{"session", "tovin"},
                              {"target_id", "M"},
                              {"tab_id", "M"},
                              {"url", "https://example.com/last"}}));
}

TEST_F(AgentComputerActionsTest, DispatchesTypingKeysScrollsAndWaits) {
    AgentComputer& agent = showing(actPage("s1", actForm));
    // A submitted text is added to the first field, then Return pressed there, with no pause.
    const std::size_t pauses = clock_.pauses().size();
    agent.perform(ComputerAction::type("hello\n"), {});
    EXPECT_EQ(arguments("browser_type"),
              (std::vector<nlohmann::json>{
                  page({{"ref", "s1:1"}, {"text", "hello"}, {"mode", "keystrokes"}}),
                  page({{"ref", "s1:1"}, {"text", "\n"}, {"mode", "keystrokes"}})}));
    EXPECT_EQ(clock_.pauses().size(), pauses);

    // Into a named field: replaced.
    agent.perform(ComputerAction::type("Bo", ActionTarget{.label = "Name"}), {});
    EXPECT_EQ(arguments("browser_type").back(),
              page({{"ref", "s1:2"}, {"text", "Bo"}, {"mode", "keystrokes"}, {"replace", true}}));

    // Keys.
    agent.perform(ComputerAction::key("Return"), {});
    EXPECT_EQ(arguments("browser_type").back(),
              page({{"ref", "s1:1"}, {"text", "\n"}, {"mode", "keystrokes"}}));
    EXPECT_EQ(clock_.pauses().back(), 900ms);
    agent.perform(ComputerAction::key("Tab"), {});
    EXPECT_EQ(arguments("browser_type").back()["text"], "\t");
    EXPECT_EQ(errorOf<DriverError>([&] { agent.perform(ComputerAction::key("ctrl+c"), {}); }),
              "Press one key at a time");
    EXPECT_EQ(errorOf<DriverError>([&] { agent.perform(ComputerAction::key("F5"), {}); }),
              "That key isn’t available in the background");

    // Scrolling sends only the vertical amount, at one point.
    agent.perform(ComputerAction::scroll(300, -200), {});
    EXPECT_EQ(arguments("browser_pointer"),
              std::vector<nlohmann::json>{
                  page({{"action", "scroll"}, {"delta_y", -200.0}, {"x", 400}, {"y", 400}})});

    // Waits: capped at 30 s; nothing for zero, negative or not a number.
    const std::vector<std::pair<double, std::vector<std::chrono::milliseconds>>> waits{
        {45, {30000ms}}, {2.5, {2500ms}},    {0, {}},
        {-3, {}},        {std::nan(""), {}}, {std::numeric_limits<double>::infinity(), {30000ms}},
    };
    for (const auto& [seconds, expected] : waits) {
        const std::size_t before = clock_.pauses().size();
        agent.perform(ComputerAction::wait(seconds), {});
        EXPECT_EQ(clock_.pausesSince(before), expected) << seconds;
    }

    // A page without any text field: Return has nowhere to go.
    driver_->replyFromNowOn("get_browser_state", actPage("s2", {{"button", "Save"}}));
    agent.observe({});
    EXPECT_THROW(agent.perform(ComputerAction::key("enter"), {}), ComputerError);
}

TEST_F(AgentComputerActionsTest, FillStopsAtTheFirstFieldItCannotFind) {
    AgentComputer& agent = showing(actPage("s1", actForm));
    const std::vector<FieldValue> values{{ActionTarget{.label = "Email"}, "a@b.c"},
                                         {ActionTarget{.label = "Phone"}, "123"},
                                         {ActionTarget{.label = "Name"}, "Bo"}};
    EXPECT_EQ(errorOf<ComputerError>([&] { agent.perform(ComputerAction::fill(values), {}); }),
              "noTarget");
    EXPECT_EQ(
        arguments("browser_type"),
        std::vector<nlohmann::json>{
            page({{"ref", "s1:1"}, {"text", "a@b.c"}, {"mode", "keystrokes"}, {"replace", true}})});
}

TEST_F(AgentComputerActionsTest, TypingCopesWithAFieldTheDriverCannotClear) {
    struct Case {
        bool replacing;
        std::string ref;     // "s1:1" shows empty, "s1:2" shows "Ann", "x:9" is unknown
        std::string result;  // "" succeeds
        std::size_t calls;
    };
    const std::vector<Case> cases{
        {true, "s1:1", "", 2},
        {true, "x:9", "", 2},
        {true, "s1:2", "Couldn’t clear that field", 1},
        {false, "s1:1", "browser_action_unavailable: browser_action_unavailable", 1},
    };
    for (const auto& [replacing, ref, result, calls] : cases) {
        AgentComputer& agent = showing(actPage("s1", actForm));
        driver_->replyFromNowOn("browser_type", actRefusal("browser_action_unavailable"));
        driver_->reply("browser_type", actReply(nlohmann::json::object()));
        const std::size_t before = arguments("browser_type").size();
        std::string error;
        try {
            agent.type("Zed", ref, replacing, page({{"ref", "old"}, {"text", "old"}}), *driver_,
                       {});
        } catch (const DriverError& failure) {
            error = failure.what();
        }
        EXPECT_EQ(error, result) << ref;
        const auto typed = arguments("browser_type");
        ASSERT_EQ(typed.size() - before, calls) << ref;
        EXPECT_EQ(typed[before]["ref"], ref);
        EXPECT_EQ(typed[before]["text"], "Zed");
        if (calls == 2) {
            EXPECT_EQ(typed.back(), page({{"ref", ref}, {"text", "Zed"}, {"mode", "keystrokes"}}));
        }
    }
}

TEST_F(AgentComputerActionsTest, AStaleTargetIsFoundAgainByPlaceOnAnUnchangedPage) {
    const std::vector<ActControl> saves{{"button", "Save"}, {"button", "Save"}, {"button", "Save"}};
    AgentComputer& agent = showing(actPage("s1", saves));
    driver_->replyFromNowOn("browser_click", actRefusal("browser_ref_stale"));
    driver_->reply("browser_click", actReply(nlohmann::json::object()));
    driver_->replyFromNowOn("get_browser_state", actPage("s2", saves));
    agent.perform(ComputerAction::click(ActionTarget{.label = "Save", .ref = "s1:3"}), {});
    const auto clicks = arguments("browser_click");
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0]["ref"], "s1:3");
    EXPECT_EQ(clicks[1], page({{"ref", "s2:3"}, {"input_route", "dom_event"}}));

    // The page's look changed, or the target was found by label only: the planner looks again.
    for (const auto& target :
         {ActionTarget{.label = "Save", .ref = "s2:3"}, ActionTarget{.label = "Save"}}) {
        driver_->replyFromNowOn("browser_click", actRefusal("browser_ref_stale"));
        driver_->replyFromNowOn("get_browser_state",
                                actPage("s3", saves, target.ref ? "Other" : "Form"));
        const std::size_t before = arguments("browser_click").size();
        EXPECT_EQ(errorOf<ComputerError>([&] { agent.perform(ComputerAction::click(target), {}); }),
                  "pageChanged");
        EXPECT_EQ(arguments("browser_click").size(), before + 1);
        driver_->replyFromNowOn("get_browser_state", actPage("s2", saves));
        agent.observe({});
    }

    // Typing does not retry a stale reference.
    driver_->replyFromNowOn("browser_type", actRefusal("browser_ref_stale"));
    EXPECT_EQ(errorOf<ComputerError>([&] {
                  agent.perform(ComputerAction::type("x", ActionTarget{.ref = "s2:1"}), {});
              }),
              "pageChanged");
    // Other refusals pass on at once.
    driver_->replyFromNowOn("browser_click", actRefusal("refused"));
    EXPECT_EQ(errorOf<DriverError>(
                  [&] { agent.perform(ComputerAction::click(ActionTarget{.ref = "s2:1"}), {}); }),
              "refused: refused");
}

TEST_F(AgentComputerActionsTest, ALostRouteRebindsElseRestartsThenActsOnTheFreshPage) {
    const std::vector<ActControl> saves{{"button", "Save"}, {"button", "Save"}};
    AgentComputer& agent = showing(actPage("s1", saves));
    driver_->replyFromNowOn("browser_click", actRefusal("browser_route_unavailable"));
    driver_->reply("browser_click", actReply(nlohmann::json::object()));
    // Every re-binding finds no window; the restart's browser does.
    driver_->replyFromNowOn("list_windows", actReply({{"windows", nlohmann::json::array()}}));
    clock_.onPause(clock_.pauses().size() + 6 + 6 * 30, [this, saves] {
        driver_->replyFromNowOn("list_windows",
                                actReply({{"windows",
                                           {{{"pid", 43},
                                             {"window_id", 8},
                                             {"title", "Tab"},
                                             {"bounds", {{"width", 800}, {"height", 600}}}}}}}));
        driver_->replyFromNowOn("browser_prepare", actReply({{"prepared_pid", 43}}));
        driver_->replyFromNowOn("get_browser_state",
                                actReply({{"target_id", "T2"}, {"tabs", {{{"tab_id", "C"}}}}}));
        driver_->reply("get_browser_state", actPage("s2", saves));
    });
    const std::size_t before = clock_.pauses().size();
    agent.perform(ComputerAction::click(ActionTarget{.label = "Save", .ref = "s1:2"}), {});

    std::vector<std::chrono::milliseconds> expected;
    for (int attempt = 0; attempt < 6; ++attempt) {
        expected.push_back(1000ms);
        expected.insert(expected.end(), 30, 300ms);  // each re-binding looks for the window
    }
    // The restart: 1.5 s, the page reopened and settled; then 0.6 s; then the click settles.
    expected.insert(expected.end(), {1500ms, 900ms, 600ms, 900ms});
    EXPECT_EQ(clock_.pausesSince(before), expected);
    EXPECT_EQ(arguments("browser_click").back(), (nlohmann::json{{"session", "tovin"},
                                                                 {"target_id", "T2"},
                                                                 {"tab_id", "C"},
                                                                 {"ref", "s2:2"},
                                                                 {"input_route", "dom_event"}}));

    // A referenced target that its snapshot does not hold fails at once.
    driver_->replyFromNowOn("browser_click", actRefusal("browser_route_unavailable"));
    const std::size_t pausesNow = clock_.pauses().size();
    EXPECT_EQ(errorOf<ComputerError>([&] {
                  agent.perform(ComputerAction::click(ActionTarget{.label = "Save", .ref = "s2:9"}),
                                {});
              }),
              "noTarget");
    EXPECT_EQ(clock_.pauses().size(), pausesNow);
}

TEST_F(AgentComputerActionsTest, AFileLookIsShownToItsTaskUntilItsNextAction) {
    files::writeAtomically(home_.path() / "Root" / "a.txt", "one\ntwo");
    const Uuid task = Uuid::random();
    const Uuid other = Uuid::random();
    const TaskScope::Binding bound(task);
    {
        const TaskScope::Binding second(other);
        computer_->perform(ComputerAction::file(FileOperation::read("~/Shared/a.txt")), {});
    }
    computer_->perform(ComputerAction::file(FileOperation::read("~/Shared/a.txt")), {});
    const auto lastLabel = [this] { return computer_->closedSnapshot().elements.back().label; };
    EXPECT_EQ(lastLabel(), "~/Shared/a.txt: one | two");

    computer_->perform(ComputerAction::file(FileOperation::find("~/Shared", "two")), {});
    EXPECT_TRUE(lastLabel().starts_with("files in ~/Shared with “two”: ")) << lastLabel();

    showing(actPage("s1", actForm));
    computer_->perform(ComputerAction::click(ActionTarget{.label = "Save"}), {});
    for (const auto& element : computer_->closedSnapshot().elements) {
        EXPECT_NE(element.role, "file text");
    }
    const TaskScope::Binding second(other);
    EXPECT_EQ(lastLabel(), "~/Shared/a.txt: one | two");
}

TEST_F(AgentComputerActionsTest, ADownloadLandsInTheNamedFolderUnderTheSitesName) {
    fs::create_directories(home_.path() / "Root" / "Bills");
    files::writeAtomically(home_.path() / "Downloads" / "report.pdf", "old");
    const TaskScope::Binding bound(Uuid::random());
    AgentComputer& agent = showing(actPage("s1", {{"link", "Get"}}));
    struct Case {
        std::string saved;  // the browser's name
        std::string kept;   // the name in the folder
    };
    // "invoice-2.pdf" is the site's own name: nothing called "invoice.pdf" was there before.
    for (const auto& [saved, kept] :
         std::vector<Case>{{"report (1).pdf", "report.pdf"}, {"invoice-2.pdf", "invoice-2.pdf"}}) {
        clock_.onPause(clock_.pauses().size() + 2, [this, saved = saved] {
            files::writeAtomically(home_.path() / "Downloads" / saved, "new", 0755);
        });
        agent.perform(ComputerAction::download(ActionTarget{.label = "Get"}, "~/Shared/Bills"), {});
        EXPECT_EQ(files::readFile(home_.path() / "Root" / "Bills" / kept), "new") << saved;
        EXPECT_FALSE(fs::exists(home_.path() / "Downloads" / saved));
        // Never kept as a program to run.
        EXPECT_EQ(fs::status(home_.path() / "Root" / "Bills" / kept).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    // The browser saves only while the step runs, into the downloads folder, and only the file
    // of the link the step clicks.
    const auto allowed = arguments("browser_downloads");
    ASSERT_EQ(allowed.size(), 4u);
    EXPECT_EQ(allowed[0], page({{"allow", true},
                                {"folder", (home_.path() / "Downloads").string()},
                                {"ref", "s1:1"}}));
    EXPECT_EQ(allowed[1], page({{"allow", false}}));
    const std::vector<std::string> order = tools();
    const auto click = std::find(order.begin(), order.end(), "browser_click");
    ASSERT_NE(click, order.end());
    EXPECT_EQ(*(click - 1), "browser_downloads");

    clock_.onPause(0, nullptr);
    const std::size_t before = clock_.pauses().size();
    EXPECT_EQ(errorOf<DriverError>([&] {
                  agent.perform(ComputerAction::download(ActionTarget{.label = "Get"}, "~/Shared"),
                                {});
              }),
              "No file arrived");
    EXPECT_EQ(clock_.pausesSince(before), std::vector<std::chrono::milliseconds>(40, 500ms));
    EXPECT_EQ(arguments("browser_downloads").back(), page({{"allow", false}}));
}

TEST_F(AgentComputerActionsTest, SignsInThroughTheFieldsAroundThePasswordField) {
    const std::vector<ActControl> login{{"textbox", "Search"},
                                        {"textbox", "Email"},
                                        {"textbox", "Password"},
                                        {"textbox", "Code"},
                                        {"button", "Sign in"}};
    AgentComputer& agent = showing(actPage("s1", login));
    agent.signIn("ann", "pw", true, "https://e.com", {});
    EXPECT_EQ(
        arguments("browser_type"),
        (std::vector<nlohmann::json>{
            page({{"ref", "s1:2"}, {"text", "ann"}, {"mode", "keystrokes"}, {"replace", true}}),
            page({{"ref", "s1:3"}, {"text", "pw"}, {"mode", "keystrokes"}, {"replace", true}}),
            page({{"ref", "s1:3"}, {"text", "\n"}, {"mode", "keystrokes"}})}));
    EXPECT_EQ(clock_.pauses().back(), 900ms);
    EXPECT_TRUE(arguments("browser_navigate").empty());

    // A password field first: no user-name field (the one after it is never used). An empty
    // user name types nothing; without submit, no line feed and no pause.
    for (const auto& [controls, user] :
         std::vector<std::pair<std::vector<ActControl>, std::string>>{
             {{{"textbox", "Password"}, {"textbox", "Email"}}, "ann"}, {login, ""}}) {
        driver_->replyFromNowOn("get_browser_state", actPage("s2", controls));
        const std::size_t typed = arguments("browser_type").size();
        const std::size_t pauses = clock_.pauses().size();
        agent.signIn(user, "", false, "https://e.com", {});
        const auto after = arguments("browser_type");
        ASSERT_EQ(after.size(), typed + 1) << user;
        EXPECT_EQ(after.back()["ref"], controls.size() == 2 ? "s2:1" : "s2:3");
        EXPECT_EQ(after.back()["text"], "");
        EXPECT_EQ(clock_.pauses().size(), pauses);
    }

    // No password field: nothing typed.
    driver_->replyFromNowOn("get_browser_state", actPage("s3", {{"textbox", "Email"}}));
    const std::size_t typed = arguments("browser_type").size();
    EXPECT_THROW(agent.signIn("ann", "pw", true, "https://e.com", {}), SecureLoginError);
    EXPECT_EQ(arguments("browser_type").size(), typed);
}

TEST_F(AgentComputerActionsTest, AFilledFormIsReloadedBeforeSigningIn) {
    const DriverReply filled =
        actPage("s1", {{"textbox", "Email", "old@e.com"}, {"textbox", "Password"}}, "Login",
                "https://e.com/login");
    AgentComputer& agent = showing(filled);
    driver_->replyFromNowOn("get_browser_state", filled);
    driver_->reply("get_browser_state",
                   actPage("s2", {{"textbox", "Email"}, {"textbox", "Password"}}, "Login",
                           "https://e.com/login"));
    agent.signIn("ann", "pw", false, "https://e.com", {});
    EXPECT_EQ(arguments("browser_navigate"),
              std::vector<nlohmann::json>{page({{"url", "https://e.com/login"}})});
    EXPECT_EQ(arguments("browser_type").front()["ref"], "s2:1");
    EXPECT_EQ(arguments("browser_type").back()["ref"], "s2:2");
}

TEST_F(AgentComputerActionsTest, ThePasswordGoesOnlyToTheOriginThePersonWasShown) {
    struct Case {
        std::string origin;  // read from the browser when the sign-in was asked for
        std::string page;    // where the browser is when the person answers
        bool typed;
    };
    const std::vector<Case> cases{
        {"https://e.com", "https://e.com/login", true},
        {"https://e.com", "https://E.COM./login", true},
        {"https://e.com", "https://e.com:443/", true},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/login", true},
        {"", "https://anywhere.org/", false},  // a name only ("Example Bank"): no page to type on
        {"https://e.com", "https://e.com:8443/", false},  // another port is another site
        {"https://e.com", "http://e.com/login", false},   // and plain http another page
        {"http://127.0.0.1:8080", "http://127.0.0.1:8081/login", false},
        {"https://e.com", "https://login.e.com/", false},
        {"https://e.com", "https://evil.com/login", false},
        {"https://e.com", "https://e.com.evil.org/", false},
        {"http://127.0.0.1:8080", "http://127.0.0.2:8080/", false},
        {"https://e.com", "about:blank", false},
    };
    for (const auto& [origin, address, typed] : cases) {
        AgentComputer& agent = showing(
            actPage("s1", {{"textbox", "Email"}, {"textbox", "Password"}}, "Login", address));
        const std::size_t before = arguments("browser_type").size();
        if (typed) {
            agent.signIn("ann", "pw", false, origin, {});
        } else {
            EXPECT_EQ(
                errorOf<SecureLoginError>([&] { agent.signIn("ann", "pw", false, origin, {}); }),
                "pageChanged")
                << origin << " " << address;
        }
        EXPECT_EQ(arguments("browser_type").size(), before + (typed ? 2 : 0)) << origin << address;
    }

    // A filled form reloaded onto another site is left untyped too.
    const DriverReply filled = actPage("s2", {{"textbox", "Email", "x"}, {"textbox", "Password"}},
                                       "Login", "https://e.com/login");
    AgentComputer& agent = showing(filled);
    driver_->replyFromNowOn("get_browser_state", filled);
    driver_->reply("get_browser_state",
                   actPage("s3", {{"textbox", "Email"}, {"textbox", "Password"}}, "Login",
                           "https://evil.com/login"));
    const std::size_t before = arguments("browser_type").size();
    EXPECT_EQ(
        errorOf<SecureLoginError>([&] { agent.signIn("ann", "pw", false, "https://e.com", {}); }),
        "pageChanged");
    EXPECT_EQ(arguments("browser_type").size(), before);
}

// The allocated size of a file of `bytes` bytes on the test's file system.
std::int64_t actAllocated(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return static_cast<std::int64_t>(status.st_blocks) * 512;
}

TEST(AgentComputerAttachTest, CopiesIntoTheTaskFolderUpToTheLimit) {
    test::TempDir place;
    AppPaths::Override paths(AppPaths::underHome(place.path()));
    AgentComputer::Options options;
    options.files = std::make_shared<PersonFiles>(
        PersonFiles::forTasks(place.path() / "Tasks", place.path() / "Downloads", OfficeConverter(),
                              place.path() / "Workspaces"));
    const Uuid task = Uuid::random();
    const fs::path folder = *options.files->taskFolder(task);
    AgentComputer agent(std::move(options));

    fs::create_directories(place.path() / "In");
    const fs::path a = place.path() / "In" / "a.txt";
    const fs::path big = place.path() / "In" / "big.bin";
    const fs::path c = place.path() / "In" / "c.txt";
    files::writeAtomically(a, std::string(5000, 'a'));
    files::writeAtomically(big, std::string(50000, 'b'));
    files::writeAtomically(c, "c");
    const std::int64_t limit = actAllocated(a);
    ASSERT_GT(actAllocated(big), limit);

    EXPECT_TRUE(agent.attach({}, task, limit).empty());
    EXPECT_EQ(agent.attach({a}, task, limit), std::vector<std::string>{"~/Shared/Task/a.txt"});
    EXPECT_EQ(fs::status(folder / "a.txt").permissions() & fs::perms::all, fs::perms(0600));
    fs::remove(folder / "a.txt");

    try {
        agent.attach({a, big, c}, task, limit);
        ADD_FAILURE() << "no error";
    } catch (const UploadError& error) {
        EXPECT_EQ(error, UploadError::tooLarge("big.bin"));
    }
    EXPECT_TRUE(fs::exists(folder / "a.txt"));
    EXPECT_FALSE(fs::exists(folder / "big.bin"));
    EXPECT_FALSE(fs::exists(folder / "c.txt"));

    // A taken name: the same bytes are the same file; other bytes get the next free name.
    fs::create_directories(place.path() / "Other");
    const fs::path otherA = place.path() / "Other" / "a.txt";
    files::writeAtomically(otherA, "another a");
    EXPECT_EQ(agent.attach({a, otherA, otherA, c}, task, limit),
              (std::vector<std::string>{"~/Shared/Task/a.txt", "~/Shared/Task/a 2.txt",
                                        "~/Shared/Task/a 2.txt", "~/Shared/Task/c.txt"}));
    EXPECT_EQ(files::readFile(folder / "a.txt"), std::string(5000, 'a'));
    EXPECT_EQ(files::readFile(folder / "a 2.txt"), "another a");
    EXPECT_FALSE(fs::exists(folder / "a 3.txt"));
}

TEST(AgentComputerAttachTest, WithoutTaskFoldersUsesTheSharedAttachmentsFolder) {
    test::TempDir place;
    AppPaths::Override paths(AppPaths::underHome(place.path()));
    const Uuid task = Uuid::random();
    fs::create_directories(place.path() / "Attachments");
    files::writeAtomically(place.path() / "x.txt", "x");
    for (const bool withAttachments : {true, false}) {
        std::vector<fs::path> shared{place.path() / "Docs"};
        if (withAttachments) {
            shared.push_back(place.path() / "Attachments");
        }
        AgentComputer::Options options;
        options.files = std::make_shared<PersonFiles>(PersonFiles::forShared(
            shared, place.path() / "Downloads", OfficeConverter(), place.path() / "Workspaces"));
        AgentComputer agent(std::move(options));
        if (withAttachments) {
            const std::string id8 = task.string().substr(0, 8);
            EXPECT_EQ(agent.attach({place.path() / "x.txt"}, task, 1 << 20),
                      std::vector<std::string>{"~/Shared/Attachments/" + id8 + "/x.txt"});
            EXPECT_TRUE(fs::exists(place.path() / "Attachments" / id8 / "x.txt"));
        } else {
            try {
                agent.attach({}, task, 1 << 20);
                ADD_FAILURE() << "no error";
            } catch (const ComputerError& error) {
                EXPECT_EQ(error, ComputerError::outsideSharedFolder("Attachments"));
            }
        }
    }
}

TEST(AgentComputerAttachTest, LooksUpFilesInThePersonsFolders) {
    test::TempDir place;
    AppPaths::Override paths(AppPaths::underHome(place.path()));
    fs::create_directories(place.path() / "Root");
    fs::create_directories(place.path() / "Downloads");
    files::writeAtomically(place.path() / "Root" / "long.txt", std::string(4100, 'z'));
    files::writeAtomically(place.path() / "Downloads" / "d.txt", "got it");
    AgentComputer::Options options;
    options.files = std::make_shared<PersonFiles>(
        PersonFiles::forRoot(place.path() / "Root", place.path() / "Downloads", OfficeConverter(),
                             place.path() / "Workspaces"));
    AgentComputer agent(std::move(options));
    FileInspector& inspector = agent;
    EXPECT_EQ(inspector.fileText("~/Shared/long.txt", {}), std::string(4000, 'z'));
    EXPECT_EQ(inspector.fileText("~/Downloads/d.txt", {}), "got it");
    EXPECT_EQ(inspector.listFiles("~/Shared", {}), std::vector<std::string>{"~/Shared/long.txt"});
    EXPECT_EQ(inspector.fileDigests("~/Shared", {}).size(), 1u);
    EXPECT_THROW(inspector.fileText("/etc/passwd", {}), ComputerError);
}

}  // namespace
}  // namespace tovin
