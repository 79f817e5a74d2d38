#include "TovinDaemon/Connectors/SandboxedComputer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "Support/FakeComputer.h"
#include "Support/TempDir.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinPlatform/Concurrency/ManualClock.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// The "command output" labels of a look.
std::vector<std::string> commandOutputs(const ScreenSnapshot& snapshot) {
    std::vector<std::string> labels;
    for (const ScreenElement& element : snapshot.elements) {
        if (element.role == ScreenElement::commandOutputRole) {
            labels.push_back(element.label);
        }
    }
    return labels;
}

class SandboxedComputerIntegrationTest : public ::testing::Test {
  protected:
    SandboxedComputerIntegrationTest() {
        fs::create_directories(home_ / "Tasks/Task");
        fs::create_directories(home_ / "Picked/Photos");
        std::ofstream(home_ / "Picked/Photos/a.txt") << "photo notes\n";
    }

    SandboxedComputer makeComputer(Clock* clock = nullptr) {
        return SandboxedComputer(
            base_, home_ / "Workspaces",
            [this]() -> std::optional<fs::path> {
                return TaskScope::id() ? std::optional(home_ / "Tasks/Task") : std::nullopt;
            },
            [this] {
                std::vector<fs::path> folders{home_ / "Picked/Photos"};
                if (TaskScope::id()) {
                    folders.insert(folders.begin(), home_ / "Tasks/Task");
                }
                return folders;
            },
            std::chrono::seconds(120), clock);
    }

    std::string run(SandboxedComputer& computer, const std::string& command) {
        computer.perform(ComputerAction::command(CommandRun{command, false}), {});
        const std::vector<std::string> shown = commandOutputs(computer.observe({}));
        return shown.size() == 1 ? shown[0] : "(" + std::to_string(shown.size()) + " outputs)";
    }

    test::TempDir home_;
    test::FakeComputer base_;
};

TEST_F(SandboxedComputerIntegrationTest, LinksTheWorkspaceOnTheFirstLook) {
    SandboxedComputer computer = makeComputer();
    const Uuid task = *Uuid::parse("0A1B2C3D-0000-4000-8000-000000000001");
    TaskScope::Binding bound(task);
    computer.observe({});
    const fs::path ws = home_ / "Workspaces/0A1B2C3D";
    EXPECT_EQ(SandboxedComputer::workspace(home_ / "Workspaces"), ws);
    EXPECT_EQ(fs::read_symlink(ws / "Workspace"), ".");
    EXPECT_EQ(fs::read_symlink(ws / "Shared/Task"), fs::canonical(home_ / "Tasks/Task"));
    EXPECT_EQ(fs::read_symlink(ws / "Shared/Photos"), fs::canonical(home_ / "Picked/Photos"));

    // A command sees the shared folders through the links, from the task folder.
    EXPECT_EQ(run(computer, "cat ~/Shared/Photos/a.txt; pwd"),
              "$ cat ~/Shared/Photos/a.txt; pwd\nphoto notes\n" +
                  fs::canonical(home_ / "Tasks/Task").string() + "\n");

    // An existing workspace is left as it is, even a link that points elsewhere.
    fs::remove(ws / "Shared/Photos");
    fs::create_directory_symlink("/tmp", ws / "Shared/Photos");
    computer.observe({});
    EXPECT_EQ(fs::read_symlink(ws / "Shared/Photos"), "/tmp");
}

TEST_F(SandboxedComputerIntegrationTest, LinksACommandPlantedDoNotSteerTheAppsWrites) {
    SandboxedComputer computer = makeComputer();
    TaskScope::Binding bound(Uuid::random());
    // Folders outside the task's, as a place like ~/.config/autostart would be.
    const fs::path outside = home_ / "outside";
    fs::create_directories(outside / "shared");
    fs::create_directories(outside / "tmp");
    fs::create_directories(outside / "tools");
    const std::string planted = "rm -rf ~/Shared ~/tmp ~/.tovin && ln -s " +
                                (outside / "shared").string() + " ~/Shared && ln -s " +
                                (outside / "tmp").string() + " ~/tmp && ln -s " +
                                (outside / "tools").string() + " ~/.tovin && echo planted";
    EXPECT_TRUE(run(computer, planted).ends_with("\nplanted\n"));
    EXPECT_EQ(run(computer, "echo again"), "$ echo again\nagain\n");

    const fs::path ws = SandboxedComputer::workspace(home_ / "Workspaces");
    for (const char* entry : {"Shared", "tmp", ".tovin"}) {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(ws / entry))) << entry;
    }
    EXPECT_TRUE(fs::is_symlink(ws / "Shared/Photos"));
    for (const char* folder : {"shared", "tmp", "tools"}) {
        EXPECT_TRUE(fs::is_empty(outside / folder)) << folder;
    }
}

TEST_F(SandboxedComputerIntegrationTest, ReportsEachOutcome) {
    SandboxedComputer computer = makeComputer();
    TaskScope::Binding bound(Uuid::random());
    const std::string failed = "The command failed. Its output says why; fix it before going on.\n";
    const std::string tilde =
        "Programs don't expand ~: use a plain file name like \"chart.png\" (the command runs in "
        "~/Shared/Task).\n";
    EXPECT_EQ(run(computer, "true"), "$ true\n(no output)");
    EXPECT_EQ(run(computer, "echo oops; exit 2"),
              failed + "$ echo oops; exit 2\noops\n\n(exit code 2)");
    EXPECT_EQ(run(computer, "echo \"cat: '~/x.png': No such file or directory\"; exit 1"),
              failed + tilde +
                  "$ echo \"cat: '~/x.png': No such file or directory\"; exit 1\ncat: '~/x.png': "
                  "No such file or directory\n\n(exit code 1)");
    EXPECT_EQ(run(computer, "echo \"cat: '~/x.png': No such file or directory\""),
              "$ echo \"cat: '~/x.png': No such file or directory\"\ncat: '~/x.png': No such file "
              "or directory\n");
}

TEST_F(SandboxedComputerIntegrationTest, OutputsBelongToOneTaskUntilItsNextAction) {
    SandboxedComputer computer = makeComputer();
    const Uuid first = Uuid::random();
    {
        TaskScope::Binding bound(first);
        run(computer, "echo mine");
    }
    {
        TaskScope::Binding bound(Uuid::random());
        EXPECT_TRUE(commandOutputs(computer.observe({})).empty());
        computer.perform(ComputerAction::scroll(0, 10), {});
    }
    TaskScope::Binding bound(first);
    EXPECT_EQ(commandOutputs(computer.observe({})),
              std::vector<std::string>{"$ echo mine\nmine\n"});
    computer.perform(ComputerAction::key("Return"), {});
    EXPECT_TRUE(commandOutputs(computer.observe({})).empty());
    EXPECT_EQ(base_.performed().size(), 2u);
}

TEST_F(SandboxedComputerIntegrationTest, OutsideATaskAndPastTheLimit) {
    ManualClock clock;
    SandboxedComputer computer = makeComputer(&clock);
    std::thread runner([&] {
        computer.perform(
            ComputerAction::command(CommandRun{": > started; sleep 300; exit 0", false}), {});
    });
    clock.waitForSleepers(1);
    // The limit is for the command: it passes once the command runs, not while the sandbox is
    // still being set up.
    const fs::path started = home_ / "Workspaces/shared/Workspace/started";
    for (int waited = 0; !fs::exists(started) && waited < 3000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(started));
    clock.advance(std::chrono::seconds(120));
    runner.join();
    EXPECT_TRUE(fs::is_symlink(home_ / "Workspaces/shared/Workspace"));
    EXPECT_EQ(
        commandOutputs(computer.observe({})),
        std::vector<std::string>{
            "The command failed. Its output says why; fix it before going on.\n$ : > started; "
            "sleep 300; exit 0\n(no output)\n(stopped: took too long)"});
}

TEST(SandboxedComputerReport, ShowsAtMost200CharactersOfTheCommand) {
    const std::string exact(200, 'a');
    EXPECT_EQ(SandboxedComputer::report(exact, "ok", false), "$ " + exact + "\nok");
    EXPECT_EQ(SandboxedComputer::report(exact + "é", "ok", false), "$ " + exact + " …\nok");
}

}  // namespace
}  // namespace tovin
