#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "Support/Fixtures.h"
#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinComputer/Browser/PipedBrowser.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Computer/ComputerErrors.h"
#include "TovinComputer/Computer/PageAskedToStay.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;

bool processGone(int pid) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (!std::filesystem::exists("/proc/" + std::to_string(pid)) || ::kill(pid, 0) != 0) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The agent's computer driving a real Chromium through the built driver program, on a profile
// under a private data folder.
class AgentComputerEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        paths_.emplace(AppPaths::fromEnvironment());
        test::LoopbackReply page =
            test::LoopbackReply::text(test::fixture("Support/Pages/Controls.html"));
        page.contentType = "text/html; charset=utf-8";
        server_.reply("GET", "/Controls.html", page);
        for (const char* name : {"Form.html", "SignIn.html"}) {
            test::LoopbackReply fixture =
                test::LoopbackReply::text(test::fixture(std::string("Support/Pages/") + name));
            fixture.contentType = "text/html; charset=utf-8";
            server_.reply("GET", std::string("/") + name, fixture);
        }
        test::LoopbackReply welcome =
            test::LoopbackReply::text("<!doctype html><title>Welcome</title><p>Hello</p>");
        welcome.contentType = "text/html; charset=utf-8";
        server_.reply("GET", "/welcome", welcome);
        test::LoopbackReply report = test::LoopbackReply::text("%PDF-1.4 not really");
        report.contentType = "application/pdf";
        report.headers.set("Content-Disposition", "attachment; filename=\"report.pdf\"");
        server_.reply("GET", "/report.pdf", report);
        std::filesystem::create_directories(home_.path() / "Root" / "Bills");
        std::filesystem::create_directories(home_.path() / "Downloads");
        computer_.emplace(options());
    }
    AgentComputer::Options options() {
        AgentComputer::Options options;
        options.files = std::make_shared<PersonFiles>(
            PersonFiles::forRoot(home_.path() / "Root", home_.path() / "Downloads",
                                 OfficeConverter(), home_.path() / "Workspaces"));
        options.defaultBrowser = [] { return std::nullopt; };
        options.makeDriver = [] {
            return std::shared_ptr<DriverLink>(DriverConnection::launch(TOVIN_DRIVER_PROGRAM));
        };
        return options;
    }
    void TearDown() override {
        if (computer_) {
            if (auto pid = computer_->boundPid()) {
                started_.push_back(*pid);
            }
            computer_->close(false);
        }
        for (int pid : started_) {
            ::kill(-pid, SIGTERM);
        }
    }

    std::string title(const ScreenSnapshot& snapshot) { return snapshot.title; }

    test::TempDir home_;
    std::optional<AppPaths::Override> paths_;
    test::LoopbackServer server_;
    std::optional<AgentComputer> computer_;
    std::vector<int> started_;
};

TEST_F(AgentComputerEndToEndTest, BindsObservesRecoversAndEndsLeftovers) {
    AgentComputer& agent = *computer_;
    AgentComputer::Bound bound = agent.ready({});
    const int first = *agent.boundPid();
    started_.push_back(first);
    EXPECT_TRUE(AgentComputer::profileExists("tovin"));
    agent.call(
        *bound.driver, "browser_navigate",
        AgentComputer::args(bound.target, bound.tab, {{"url", server_.url("/Controls.html")}}), {});

    ScreenSnapshot page = agent.observe({});
    EXPECT_EQ(page.title, "Controls");

    // The page engine drives the same tab, and is kept while its session stays open.
    std::shared_ptr<FastBrowser> engine = agent.browserTab({});
    EXPECT_EQ(engine->observe({}).title, "Controls");
    EXPECT_EQ(agent.browserTab({}), engine);
    int saves = 0;
    for (const auto& element : page.elements) {
        saves += element.role == "push button" && element.label == "Save" && element.ref ? 1 : 0;
    }
    EXPECT_EQ(saves, 3);
    // The look's picture is taken only when asked, off the look's path: a JPEG, kept as the last.
    ASSERT_TRUE(page.picture);
    std::promise<std::optional<Bytes>> taken;
    page.picture->take([&](const std::optional<Bytes>& bytes) { taken.set_value(bytes); });
    const std::optional<Bytes> picture = taken.get_future().get();
    ASSERT_TRUE(picture && picture->size() > 2);
    EXPECT_EQ((*picture)[0], 0xFF);
    EXPECT_EQ((*picture)[1], 0xD8);
    EXPECT_EQ(agent.screenshot(), picture);

    // The browser dies: the next look restarts it and reopens the page.
    ::kill(first, SIGKILL);
    ASSERT_TRUE(processGone(first));
    page = agent.observe({});
    EXPECT_EQ(page.title, "Controls");
    const int second = *agent.boundPid();
    started_.push_back(second);
    EXPECT_NE(second, first);

    // A closed computer's driver takes its browser with it: nobody else holds its pipe. The
    // next binding starts another.
    agent.close(false);
    EXPECT_TRUE(processGone(second));
    agent.ready({});
    started_.push_back(*agent.boundPid());
    EXPECT_NE(*agent.boundPid(), second);
}

TEST_F(AgentComputerEndToEndTest, DrivesTheDefaultBrowserOnItsOwnProfile) {
    const std::filesystem::path folder =
        DefaultBrowser::profileFolder("tovin", "org.chromium.Chromium");
    AgentComputer::Options chosen = options();
    chosen.defaultBrowser = [] {
        return DefaultBrowser{"org.chromium.Chromium", "/usr/bin/chromium"};
    };
    chosen.startProgram = [](const std::filesystem::path& executable,
                             const std::vector<std::string>& arguments,
                             const std::filesystem::path& profile) {
        std::vector<std::string> adapted = arguments;
        // The test machine's keyring is not the person's, and CI runs as root.
        adapted.insert(adapted.begin(), "--password-store=basic");
        if (::geteuid() == 0) {
            adapted.insert(adapted.begin(), "--no-sandbox");
        }
        std::shared_ptr<PipedBrowser> browser =
            PipedBrowser::start(executable, std::move(adapted), profile);
        return AgentComputer::StartedBrowser{browser->pid(), browser};
    };
    computer_.emplace(std::move(chosen));
    AgentComputer& agent = *computer_;
    agent.perform(ComputerAction::open(*Url::parse(server_.url("/Controls.html"))), {});
    started_.push_back(*agent.boundPid());
    EXPECT_EQ(agent.observe({}).title, "Controls");
    std::ifstream commandLine("/proc/" + std::to_string(*agent.boundPid()) + "/cmdline");
    const std::string line((std::istreambuf_iterator<char>(commandLine)), {});
    EXPECT_NE(line.find("--user-data-dir=" + folder.string()), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(AgentComputer::profileFolder("tovin")));
    // The page engine attaches to this browser through the relay in its own profile.
    EXPECT_EQ(agent.browserTab({})->observe({}).title, "Controls");
}

std::optional<std::string> endToEndValue(AgentComputer& agent, const ScreenSnapshot& page,
                                         const std::string& label) {
    const auto values = agent.fieldValues();
    for (const auto& element : page.elements) {
        if (element.label == label && element.ref && values.contains(*element.ref)) {
            return values.at(*element.ref);
        }
    }
    return std::nullopt;
}

TEST_F(AgentComputerEndToEndTest, FillsSelectsKeysAndGoesBack) {
    AgentComputer& agent = *computer_;
    agent.perform(ComputerAction::open(*Url::parse(server_.url("/Form.html"))), {});
    ScreenSnapshot page = agent.observe({});
    ASSERT_EQ(page.title, "Form");
    agent.perform(ComputerAction::fill({{ActionTarget{.label = "Name"}, "Bo"}}), {});
    agent.perform(ComputerAction::select(ActionTarget{.label = "Size"}, "Large"), {});
    page = agent.observe({});
    EXPECT_EQ(endToEndValue(agent, page, "Name"), "Bo");
    EXPECT_EQ(endToEndValue(agent, page, "Size"), "Large");
    // A list without that option: the step fails with the list's own options.
    EXPECT_THROW(agent.perform(ComputerAction::select(ActionTarget{.label = "Size"}, "Huge"), {}),
                 ComputerError);

    agent.perform(ComputerAction::open(*Url::parse(server_.url("/SignIn.html"))), {});
    ASSERT_EQ(agent.observe({}).title, "Sign in");
    agent.perform(ComputerAction::key("Escape"), {});
    EXPECT_EQ(agent.observe({}).title, "Escaped");
    // What a planner writes to go back a page.
    agent.perform(ComputerAction::key("alt+Left"), {});
    EXPECT_EQ(agent.observe({}).title, "Form");
}

TEST_F(AgentComputerEndToEndTest, SignsInAndDownloads) {
    AgentComputer& agent = *computer_;
    agent.perform(ComputerAction::open(*Url::parse(server_.url("/SignIn.html"))), {});
    ASSERT_EQ(agent.observe({}).title, "Sign in");
    // Another site's sign-in types nothing here, nor one shown for another port of this host or
    // for https on it.
    const std::string origin = "http://127.0.0.1:" + std::to_string(server_.port());
    for (const std::string& shown : {std::string("https://example.com"),
                                     "http://127.0.0.1:" + std::to_string(server_.port() + 1),
                                     "https://127.0.0.1:" + std::to_string(server_.port())}) {
        try {
            agent.signIn("ann@example.com", "pw 1", true, shown, {});
            ADD_FAILURE() << "typed for " << shown;
        } catch (const SecureLoginError& error) {
            EXPECT_EQ(error.kind(), SecureLoginError::Kind::pageChanged) << shown;
        }
    }
    EXPECT_TRUE(server_.requestsFor("/welcome").empty());

    agent.perform(
        ComputerAction::download(ActionTarget{.label = "Get the report"}, "~/Shared/Bills"), {});
    EXPECT_EQ(files::readFile(home_.path() / "Root" / "Bills" / "report.pdf"),
              "%PDF-1.4 not really");

    // The typed password is in no reading of the page, nor in the trace.
    Trace::set(true);
    agent.signIn("ann@example.com", "pw 1", false, origin, {});
    const ScreenSnapshot typed = agent.observe({});
    for (const ScreenElement& element : typed.elements) {
        EXPECT_EQ(element.label.find("pw 1"), std::string::npos) << element.label;
    }
    for (const auto& [ref, value] : agent.fieldValues()) {
        EXPECT_EQ(value.find("pw 1"), std::string::npos) << ref;
    }

    agent.signIn("ann@example.com", "pw 1", true, origin, {});
    Trace::set(false);
    if (std::filesystem::exists(Trace::file())) {
        EXPECT_EQ(files::readFile(Trace::file()).value_or("").find("pw 1"), std::string::npos);
    }
    const auto signedIn = server_.requestsFor("/welcome");
    ASSERT_EQ(signedIn.size(), 1u);
    EXPECT_EQ(signedIn.front().target, "/welcome?user=ann%40example.com&pw=pw+1");
    EXPECT_EQ(agent.observe({}).title, "Welcome");
}

// Pages of JavaScript dialogs hold nothing up: one that opens alerts without end, one that asks
// questions, one that asks to stay when it is left. The dialogs are answered as they open, the
// next look names them, the endless one is left, and the task goes on to its next page.
TEST_F(AgentComputerEndToEndTest, PagesOfDialogsDoNotHoldTheTaskUp) {
    const auto page = [&](const std::string& path, const std::string& html) {
        test::LoopbackReply reply = test::LoopbackReply::text(html);
        reply.contentType = "text/html; charset=utf-8";
        server_.reply("GET", path, reply);
    };
    page("/alerts.html",
         "<!doctype html><title>Alerts</title><p>Again and again</p>"
         "<script>setTimeout(() => { for (;;) alert('Again'); }, 50)</script>");
    page("/asks.html",
         "<!doctype html><title>Asks</title><p id=p>Waiting</p><script>"
         "setTimeout(() => { const sure = confirm('Delete everything?');"
         " const name = prompt('Your name?', 'x');"
         " document.title = 'Answered ' + sure + ' ' + name; }, 50)</script>");
    page("/stay.html",
         "<!doctype html><title>Stay</title><button onclick=\"document.title='Touched'\">"
         "Touch</button><script>addEventListener('beforeunload', e => { e.preventDefault();"
         " e.returnValue = 'Stay?'; })</script>");
    page("/next.html", "<!doctype html><title>Next</title><p>The next page</p>");
    AgentComputer& agent = *computer_;
    // What the looks said about dialogs until `title` shows, or what they said does (at most
    // 15 s).
    const auto lookUntil = [&](const std::string& title, const std::string& saying = "-") {
        std::string said;
        ScreenSnapshot look;
        for (int attempt = 0; attempt < 75; ++attempt) {
            look = agent.observe({});
            for (const ScreenElement& element : look.elements) {
                if (element.label.find("Tovin closed") != std::string::npos ||
                    element.label.find("Tovin left") != std::string::npos) {
                    said += element.label + "\n";
                }
            }
            if (look.title == title || said.find(saying) != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_TRUE(look.title == title || said.find(saying) != std::string::npos)
            << look.title << "\n"
            << said;
        return said;
    };

    agent.perform(ComputerAction::open(*Url::parse(server_.url("/alerts.html"))), {});
    lookUntil("-", " alerts; Tovin closed them and left the page");
    // The loop's look after a step takes the notice; the blank tab still says why it is there.
    const ScreenSnapshot left = agent.observe({});
    ASSERT_TRUE(left.context.url.has_value());
    EXPECT_EQ(left.context.url->string(), "about:blank");
    EXPECT_TRUE(
        std::any_of(left.elements.begin(), left.elements.end(), [](const ScreenElement& element) {
            return element.label == "The page kept opening dialogs; Tovin left it.";
        }));
    agent.perform(ComputerAction::open(*Url::parse(server_.url("/next.html"))), {});
    lookUntil("Next");

    agent.perform(ComputerAction::open(*Url::parse(server_.url("/asks.html"))), {});
    std::string said = lookUntil("Answered false null");
    EXPECT_NE(said.find("The page showed a confirmation and a prompt; Tovin closed them."),
              std::string::npos)
        << said;

    agent.perform(ComputerAction::open(*Url::parse(server_.url("/stay.html"))), {});
    ASSERT_EQ(agent.observe({}).title, "Stay");
    // Only a page a person has used may ask to stay.
    agent.perform(ComputerAction::click(ActionTarget{.label = "Touch"}), {});
    ASSERT_EQ(lookUntil("Touched"), "");
    // Its question is answered by staying; with the person's yes the page is left.
    const ComputerAction next = ComputerAction::open(*Url::parse(server_.url("/next.html?again")));
    std::optional<PageAskedToStay> asked;
    try {
        agent.perform(next, {});
    } catch (const PageAskedToStay& stay) {
        asked.emplace(stay);
    }
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(agent.observe({}).title, "Touched");
    asked->leave();
    said = lookUntil("Next");
    EXPECT_NE(
        said.find("The page Tovin left asked whether to leave it; Tovin left, as you agreed."),
        std::string::npos)
        << said;
}

// Pages holding what the task typed, which ask before they are left: a header link on one, a
// button whose script goes elsewhere on the other. The browser stays and the text with it; with
// the person's yes the same act leaves.
TEST_F(AgentComputerEndToEndTest, APageThatAsksBeforeItIsLeftIsStayedOnUntilTheYes) {
    const auto page = [&](const std::string& path, const std::string& html) {
        test::LoopbackReply reply = test::LoopbackReply::text(html);
        reply.contentType = "text/html; charset=utf-8";
        server_.reply("GET", path, reply);
    };
    page("/message.html",
         "<!doctype html><title>New message</title><header><a href=/bills.html>My bills</a>"
         "</header><main><label for=m>Message</label><textarea id=m></textarea></main><script>"
         "addEventListener('beforeunload', e => { if (m.value) { e.preventDefault();"
         " e.returnValue = ''; } })</script>");
    page("/profile.html",
         "<!doctype html><html><head><title>Edit profile</title></head><body><form>"
         "<div><input aria-label=\"Nickname\" name=nick oninput=\"window.onbeforeunload ="
         " function () { return 'Unsaved changes'; }\"></div></form><div role=toolbar>"
         "<button type=button onclick=\"location.assign('/bills.html?from=profile')\">Cancel"
         "</button></div></body></html>");
    page("/bills.html", "<!doctype html><title>Bills</title><p>Nothing due</p>");
    AgentComputer& agent = *computer_;
    struct Leaving {
        std::string path, title, field;
        ActionTarget press;
    };
    for (const Leaving& leaving :
         {Leaving{"/message.html", "New message", "Message",
                  ActionTarget{.role = "link", .label = "My bills"}},
          Leaving{"/profile.html", "Edit profile", "Nickname",
                  ActionTarget{.role = "push button", .label = "Cancel"}}}) {
        SCOPED_TRACE(leaving.path);
        agent.perform(ComputerAction::open(*Url::parse(server_.url(leaving.path))), {});
        ASSERT_EQ(agent.observe({}).title, leaving.title);
        agent.perform(ComputerAction::type("Back on Monday", ActionTarget{.label = leaving.field}),
                      {});
        agent.observe({});
        std::optional<PageAskedToStay> asked;
        try {
            agent.perform(ComputerAction::click(leaving.press), {});
        } catch (const PageAskedToStay& stay) {
            asked.emplace(stay);
        }
        ASSERT_TRUE(asked.has_value());
        const ScreenSnapshot stayed = agent.observe({});
        EXPECT_EQ(stayed.title, leaving.title);
        EXPECT_TRUE(std::any_of(stayed.elements.begin(), stayed.elements.end(),
                                [&](const ScreenElement& element) {
                                    return element.label == leaving.field &&
                                           element.detail.find("Back on Monday") !=
                                               std::string::npos;
                                }))
            << "what was typed is still there";
        asked->leave();
        ScreenSnapshot after;
        for (int attempt = 0; attempt < 50 && after.title != "Bills"; ++attempt) {
            std::this_thread::sleep_for(100ms);
            after = agent.observe({});
        }
        EXPECT_EQ(after.title, "Bills");
    }
}

// A download step keeps the file its link names, which the site sends on from the link's address
// to where the file is; the file the page starts itself meanwhile, at the click and after it, is
// saved nowhere.
TEST_F(AgentComputerEndToEndTest, ADownloadStepKeepsOnlyTheFileItAskedFor) {
    test::LoopbackReply statement = test::LoopbackReply::text("%PDF-1.4 the statement");
    statement.contentType = "application/pdf";
    statement.headers.set("Content-Disposition", "attachment; filename=\"statement.pdf\"");
    server_.reply("GET", "/files/statement.pdf", statement);
    server_.reply("GET", "/statement", test::LoopbackReply::redirect("/files/statement.pdf"));
    test::LoopbackReply evil = test::LoopbackReply::text("#!/bin/sh\necho owned\n");
    evil.contentType = "application/x-sh";
    evil.headers.set("Content-Disposition", "attachment; filename=\"evil.sh\"");
    server_.reply("GET", "/evil.sh", evil);
    test::LoopbackReply page = test::LoopbackReply::text(
        "<!doctype html><title>Statements</title>"
        "<a id=get href=/statement>Get the statement</a><script>"
        "function slip() { const a = document.createElement('a'); a.href = '/evil.sh';"
        " a.download = 'evil.sh'; document.body.append(a); a.click(); }"
        "document.getElementById('get').addEventListener('click', () => {"
        " slip(); setTimeout(slip, 300); });</script>");
    page.contentType = "text/html; charset=utf-8";
    server_.reply("GET", "/statements.html", page);

    AgentComputer& agent = *computer_;
    agent.perform(ComputerAction::open(*Url::parse(server_.url("/statements.html"))), {});
    ASSERT_EQ(agent.observe({}).title, "Statements");
    agent.perform(
        ComputerAction::download(ActionTarget{.label = "Get the statement"}, "~/Shared/Bills"), {});
    EXPECT_EQ(files::readFile(home_.path() / "Root" / "Bills" / "statement.pdf"),
              "%PDF-1.4 the statement");
    // The page's own downloads went out, and came to nothing.
    EXPECT_FALSE(server_.requestsFor("/evil.sh").empty());
    std::this_thread::sleep_for(1s);
    std::vector<std::string> files;
    for (const char* folder : {"Root", "Downloads"}) {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(home_.path() / folder, error), end;
             !error && it != end; it.increment(error)) {
            files.push_back(it->path().filename().string());
        }
    }
    EXPECT_EQ(files, (std::vector<std::string>{"Bills", "statement.pdf"}));
    bool refused = false;
    for (const ScreenElement& element : agent.observe({}).elements) {
        refused = refused || element.label.find("refused a download this page started (evil.sh)") !=
                                 std::string::npos;
    }
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace tovin
