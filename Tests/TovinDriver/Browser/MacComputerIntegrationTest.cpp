#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "TovinComputer/Computer/MacComputer.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinComputer/Files/MacFiles.h"
#include "TovinCore/Actions/ComputerAction.h"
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
class MacComputerEndToEndTest : public ::testing::Test {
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
    MacComputer::Options options() {
        MacComputer::Options options;
        options.files = std::make_shared<MacFiles>(
            MacFiles::forRoot(home_.path() / "Root", home_.path() / "Downloads", OfficeConverter(),
                              home_.path() / "Workspaces"));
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
    std::optional<MacComputer> computer_;
    std::vector<int> started_;
};

TEST_F(MacComputerEndToEndTest, BindsObservesRecoversAndEndsLeftovers) {
    MacComputer& mac = *computer_;
    MacComputer::Bound bound = mac.ready({});
    const int first = *mac.boundPid();
    started_.push_back(first);
    EXPECT_TRUE(MacComputer::profileExists("tovin"));
    mac.call(*bound.driver, "browser_navigate",
             MacComputer::args(bound.target, bound.tab, {{"url", server_.url("/Controls.html")}}),
             {});

    ScreenSnapshot page = mac.observe({});
    EXPECT_EQ(page.title, "Controls");

    // The page engine drives the same tab, and is kept while its session stays open.
    std::shared_ptr<FastBrowser> engine = mac.browserTab({});
    EXPECT_EQ(engine->observe({}).title, "Controls");
    EXPECT_EQ(mac.browserTab({}), engine);
    int saves = 0;
    for (const auto& element : page.elements) {
        saves += element.role == "push button" && element.label == "Save" && element.ref ? 1 : 0;
    }
    EXPECT_EQ(saves, 3);
    ASSERT_TRUE(mac.screenshot().has_value());
    EXPECT_EQ(mac.screenshot()->size() > 8 ? (*mac.screenshot())[1] : 0, 'P');

    // The browser dies: the next look restarts it and reopens the page.
    ::kill(first, SIGKILL);
    ASSERT_TRUE(processGone(first));
    page = mac.observe({});
    EXPECT_EQ(page.title, "Controls");
    const int second = *mac.boundPid();
    started_.push_back(second);
    EXPECT_NE(second, first);

    // A closed computer's driver takes its browser with it: nobody else holds its pipe. The
    // next binding starts another.
    mac.close(false);
    EXPECT_TRUE(processGone(second));
    mac.ready({});
    started_.push_back(*mac.boundPid());
    EXPECT_NE(*mac.boundPid(), second);
}

TEST_F(MacComputerEndToEndTest, DrivesTheDefaultBrowserOnItsOwnProfile) {
    const std::filesystem::path folder =
        DefaultBrowser::profileFolder("tovin", "org.chromium.Chromium");
    MacComputer::Options chosen = options();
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
        return MacComputer::StartedBrowser{browser->pid(), browser};
    };
    computer_.emplace(std::move(chosen));
    MacComputer& mac = *computer_;
    mac.perform(ComputerAction::open(*Url::parse(server_.url("/Controls.html"))), {});
    started_.push_back(*mac.boundPid());
    EXPECT_EQ(mac.observe({}).title, "Controls");
    std::ifstream commandLine("/proc/" + std::to_string(*mac.boundPid()) + "/cmdline");
    const std::string line((std::istreambuf_iterator<char>(commandLine)), {});
    EXPECT_NE(line.find("--user-data-dir=" + folder.string()), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(MacComputer::profileFolder("tovin")));
    // The page engine attaches to this browser through the relay in its own profile.
    EXPECT_EQ(mac.browserTab({})->observe({}).title, "Controls");
}

std::optional<std::string> endToEndValue(MacComputer& mac, const ScreenSnapshot& page,
                                         const std::string& label) {
    const auto values = mac.fieldValues();
    for (const auto& element : page.elements) {
        if (element.label == label && element.ref && values.contains(*element.ref)) {
            return values.at(*element.ref);
        }
    }
    return std::nullopt;
}

TEST_F(MacComputerEndToEndTest, FillsSelectsKeysAndGoesBack) {
    MacComputer& mac = *computer_;
    mac.perform(ComputerAction::open(*Url::parse(server_.url("/Form.html"))), {});
    ScreenSnapshot page = mac.observe({});
    ASSERT_EQ(page.title, "Form");
    mac.perform(ComputerAction::fill({{ActionTarget{.label = "Name"}, "Bo"}}), {});
    mac.perform(ComputerAction::select(ActionTarget{.label = "Size"}, "Large"), {});
    page = mac.observe({});
    EXPECT_EQ(endToEndValue(mac, page, "Name"), "Bo");
    EXPECT_EQ(endToEndValue(mac, page, "Size"), "Large");
    EXPECT_THROW(mac.perform(ComputerAction::select(ActionTarget{.label = "Size"}, "Huge"), {}),
                 DriverError);

    mac.perform(ComputerAction::open(*Url::parse(server_.url("/SignIn.html"))), {});
    ASSERT_EQ(mac.observe({}).title, "Sign in");
    mac.perform(ComputerAction::key("Escape"), {});
    EXPECT_EQ(mac.observe({}).title, "Escaped");
    // What a planner writes to go back a page.
    mac.perform(ComputerAction::key("alt+Left"), {});
    EXPECT_EQ(mac.observe({}).title, "Form");
}

TEST_F(MacComputerEndToEndTest, SignsInAndDownloads) {
    MacComputer& mac = *computer_;
    mac.perform(ComputerAction::open(*Url::parse(server_.url("/SignIn.html"))), {});
    ASSERT_EQ(mac.observe({}).title, "Sign in");
    // Another site's sign-in types nothing here.
    EXPECT_THROW(mac.signIn("ann@example.com", "pw 1", true, "example.com", {}), DriverError);
    EXPECT_TRUE(server_.requestsFor("/welcome").empty());

    mac.perform(ComputerAction::download(ActionTarget{.label = "Get the report"}, "~/Shared/Bills"),
                {});
    EXPECT_EQ(files::readFile(home_.path() / "Root" / "Bills" / "report.pdf"),
              "%PDF-1.4 not really");

    // The typed password is in no reading of the page, nor in the trace.
    Trace::set(true);
    mac.signIn("ann@example.com", "pw 1", false, "127.0.0.1", {});
    const ScreenSnapshot typed = mac.observe({});
    for (const ScreenElement& element : typed.elements) {
        EXPECT_EQ(element.label.find("pw 1"), std::string::npos) << element.label;
    }
    for (const auto& [ref, value] : mac.fieldValues()) {
        EXPECT_EQ(value.find("pw 1"), std::string::npos) << ref;
    }

    mac.signIn("ann@example.com", "pw 1", true, "127.0.0.1", {});
    Trace::set(false);
    if (std::filesystem::exists(Trace::file())) {
        EXPECT_EQ(files::readFile(Trace::file()).value_or("").find("pw 1"), std::string::npos);
    }
    const auto signedIn = server_.requestsFor("/welcome");
    ASSERT_EQ(signedIn.size(), 1u);
    EXPECT_EQ(signedIn.front().target, "/welcome?user=ann%40example.com&pw=pw+1");
    EXPECT_EQ(mac.observe({}).title, "Welcome");
}

}  // namespace
}  // namespace tovin
