// The opener against the real `gio open` and a real bus: the temporary home's mimeapps.list binds
// schemes and types to desktop entries that only record what they were given, and a stand-in file
// manager answers on a private bus of its own (dbus-run-session with no service folders, so that
// nothing installed on the machine is ever started).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

std::string fileUriOf(const fs::path& path) {
    return "file://" + path.string();
}

void writeText(const fs::path& path, const std::string& text, fs::perms perms) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stand-in file manager's lines, as they come.
class FileManagerLines {
  public:
    void add(std::string_view bytes) {
        std::lock_guard lock(mutex_);
        partial_.append(bytes);
        for (std::size_t end = partial_.find('\n'); end != std::string::npos;
             end = partial_.find('\n')) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
        changed_.notify_all();
    }

    // The first line not yet taken that starts with `prefix`, waiting for it.
    std::optional<std::string> take(const std::string& prefix) {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        changed_.wait_for(lock, kPatience, [&] {
            for (auto it = lines_.begin(); it != lines_.end(); ++it) {
                if (it->starts_with(prefix)) {
                    found = *it;
                    lines_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::vector<std::string> left() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string partial_;
    std::vector<std::string> lines_;
};

class ExternalOpenIntegrationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new fs::path(fs::path(std::getenv("HOME")) / "opener");
        const fs::path log = *folder_ / "opened.log";
        const fs::path recorder = *folder_ / "record.sh";
        writeText(recorder,
                  "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"$2\" >> '" + log.string() + "'\n",
                  fs::perms::owner_all);
        const fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
        for (const auto& [tag, types] : std::vector<std::pair<std::string, std::string>>{
                 {"web", "x-scheme-handler/http;x-scheme-handler/https;"},
                 {"mail", "x-scheme-handler/mailto;"},
                 {"custom", "x-scheme-handler/tovin-test;x-scheme-handler/javascript;"},
                 {"text", "text/plain;application/x-shellscript;application/x-desktop;"},
                 {"folder", "inode/directory;"}}) {
            writeText(applications / ("tovin-test-" + tag + ".desktop"),
                      "[Desktop Entry]\nType=Application\nName=Record " + tag +
                          "\nExec=" + recorder.string() + " " + tag + " %u\nMimeType=" + types +
                          "\nNoDisplay=true\n",
                      fs::perms::owner_read | fs::perms::owner_write);
        }
        writeText(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list",
                  "[Default Applications]\n"
                  "x-scheme-handler/http=tovin-test-web.desktop\n"
                  "x-scheme-handler/https=tovin-test-web.desktop\n"
                  "x-scheme-handler/mailto=tovin-test-mail.desktop\n"
                  "x-scheme-handler/tovin-test=tovin-test-custom.desktop\n"
                  "x-scheme-handler/javascript=tovin-test-custom.desktop\n"
                  "text/plain=tovin-test-text.desktop\n"
                  "application/x-shellscript=tovin-test-text.desktop\n"
                  "application/x-desktop=tovin-test-text.desktop\n"
                  "inode/directory=tovin-test-folder.desktop\n",
                  fs::perms::owner_read | fs::perms::owner_write);

        // A session bus with no service folders: nothing is started on demand.
        const fs::path config = *folder_ / "bus.conf";
        writeText(config,
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                  "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                  "<auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n",
                  fs::perms::owner_read | fs::perms::owner_write);
        lines_ = new FileManagerLines();
        ChildProcess::Options options;
        options.executable = "dbus-run-session";
        options.arguments = {"--config-file=" + config.string(), "--", TOVIN_FAKE_FILE_MANAGER};
        options.input = ChildProcess::Stream::pipe();
        options.output =
            ChildProcess::Stream::read([](std::string_view bytes) { lines_->add(bytes); });
        fileManager_ = new ChildProcess(std::move(options));
        commands_ = new UniqueFd(fileManager_->takeInput());
        const std::optional<std::string> ready = lines_->take("ready ");
        ASSERT_TRUE(ready) << "the stand-in file manager did not start";
        // Before anything in this program speaks to a session bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", ready->substr(6).c_str(), 1);

        refusals_ = new std::vector<std::string>();
        ExternalOpen::setRefusalHook([](std::string_view asked, std::string_view) {
            std::lock_guard lock(refusalMutex_);
            refusals_->emplace_back(asked);
        });
    }

    static void TearDownTestSuite() {
        ExternalOpen::setRefusalHook(nullptr);
        delete commands_;  // its input ends: the stand-in quits and its bus with it
        if (fileManager_ != nullptr) {
            fileManager_->waitUntil(std::chrono::steady_clock::now() + kPatience);
        }
        delete fileManager_;
        delete lines_;
        delete refusals_;
        delete folder_;
    }

    static void command(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(commands_->get(), text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
    }

    // Waits until the handlers have recorded `line`.
    static bool recorded(const std::string& line) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < until) {
            if (readText(*folder_ / "opened.log").find(line + "\n") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    static std::vector<std::string> refusals() {
        std::lock_guard lock(refusalMutex_);
        return *refusals_;
    }

    static inline fs::path* folder_ = nullptr;
    static inline FileManagerLines* lines_ = nullptr;
    static inline ChildProcess* fileManager_ = nullptr;
    static inline UniqueFd* commands_ = nullptr;
    static inline std::mutex refusalMutex_;
    static inline std::vector<std::string>* refusals_ = nullptr;
};

TEST_F(ExternalOpenIntegrationTest, OpensOnlyWhatIsSafeAndRevealsPrograms) {
    const fs::path notes = *folder_ / "files" / "notes.txt";
    writeText(notes, "notes\n", fs::perms::owner_read | fs::perms::owner_write);
    const fs::path marker = *folder_ / "ran";
    const fs::path script = *folder_ / "files" / "script.sh";
    writeText(script, "#!/bin/sh\ntouch '" + marker.string() + "'\n", fs::perms::owner_all);
    const fs::path launcher = *folder_ / "files" / "launcher.desktop";
    writeText(launcher,
              "[Desktop Entry]\nType=Application\nName=Launcher\nExec=/bin/touch " +
                  marker.string() + "\n",
              fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        const char* name;
        std::function<bool()> open;
        bool result;
        // The line a recording handler writes (GIO hands a local file over by its path).
        std::optional<std::string> handled;
        std::optional<std::string> shown;    // what the file manager is asked to show
        std::optional<std::string> refusal;  // what the refusal hook is told of
    };
    const std::vector<Case> cases{
        {"https", [] { return ExternalOpen::url("https://shop.example/item?id=1"); }, true,
         "web https://shop.example/item?id=1", std::nullopt, std::nullopt},
        {"mailto", [] { return ExternalOpen::url("mailto:marta@studio.example"); }, true,
         "mail mailto:marta@studio.example", std::nullopt, std::nullopt},
        {"file", [] { return ExternalOpen::url("file:///etc/hostname"); }, false, std::nullopt,
         std::nullopt, "file:///etc/hostname"},
        {"javascript", [] { return ExternalOpen::url("javascript:alert(1)"); }, false, std::nullopt,
         std::nullopt, "javascript:alert(1)"},
        {"custom scheme", [] { return ExternalOpen::url("tovin-test:run"); }, false, std::nullopt,
         std::nullopt, "tovin-test:run"},
        {"text file", [&] { return ExternalOpen::file(notes); }, true, "text " + notes.string(),
         std::nullopt, std::nullopt},
        {"missing file", [&] { return ExternalOpen::file(*folder_ / "missing.txt"); }, false,
         std::nullopt, std::nullopt, std::nullopt},
        {"script", [&] { return ExternalOpen::file(script); }, true, std::nullopt,
         "ShowItems " + fileUriOf(script), script.string()},
        {"launcher", [&] { return ExternalOpen::file(launcher); }, true, std::nullopt,
         "ShowItems " + fileUriOf(launcher), launcher.string()},
        {"reveal",
         [&] {
             ExternalOpen::reveal({notes});
             return true;
         },
         true, std::nullopt, "ShowItems " + fileUriOf(notes), std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::size_t refusedBefore = refusals().size();
        EXPECT_EQ(each.open(), each.result);
        if (each.handled) {
            EXPECT_TRUE(recorded(*each.handled));
        }
        if (each.shown) {
            EXPECT_EQ(lines_->take("ShowItems"), each.shown);
        }
        const std::vector<std::string> refused = refusals();
        if (each.refusal) {
            ASSERT_EQ(refused.size(), refusedBefore + 1);
            EXPECT_EQ(refused.back(), *each.refusal);
        } else {
            EXPECT_EQ(refused.size(), refusedBefore);
        }
    }

    // Once everything that was opened has been recorded, nothing refused or revealed ran.
    EXPECT_TRUE(ExternalOpen::isProgram(script));
    EXPECT_TRUE(ExternalOpen::isProgram(launcher));
    EXPECT_FALSE(ExternalOpen::isProgram(notes));
    EXPECT_FALSE(ExternalOpen::isProgram(notes.parent_path()));
    const std::string opened = readText(*folder_ / "opened.log");
    EXPECT_EQ(opened.find("custom "), std::string::npos) << opened;
    EXPECT_EQ(opened.find(script.filename().string()), std::string::npos) << opened;
    EXPECT_EQ(opened.find(launcher.filename().string()), std::string::npos) << opened;
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(lines_->left().empty());
}

TEST_F(ExternalOpenIntegrationTest, WithoutAFileManagerRevealOpensTheParentFolder) {
    const fs::path report = *folder_ / "reports" / "report.txt";
    writeText(report, "report\n", fs::perms::owner_read | fs::perms::owner_write);
    command("release");
    ASSERT_TRUE(lines_->take("released"));

    ExternalOpen::reveal({report});
    EXPECT_TRUE(recorded("folder " + report.parent_path().string()));
    // A folder given with a trailing separator is revealed in the folder that holds it.
    ExternalOpen::reveal({fs::path(report.parent_path().string() + "/")});
    EXPECT_TRUE(recorded("folder " + folder_->string()));

    command("own");
    ASSERT_TRUE(lines_->take("owned"));
}

}  // namespace
}  // namespace tovin
