#include "TovinComputer/Browser/ChromeExtension.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "TovinComputer/Browser/ChromeBridge.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"

#include "Support/FakeBridgeSocket.h"
#include "Support/TempDir.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// Desktop entries only from a folder of the test's own: the machine's browsers stay out of it.
class ChromeExtensionTest : public ::testing::Test {
  protected:
    test::TempDir data;
    std::optional<std::string> savedDirs;
    fs::path entries = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";

    void SetUp() override {
        if (const char* dirs = std::getenv("XDG_DATA_DIRS")) {
            savedDirs = dirs;
        }
        ::setenv("XDG_DATA_DIRS", data.path().c_str(), 1);
        fs::remove_all(entries);
        fs::remove_all(AppPaths::current().config().parent_path() / "chromium");
        fs::remove_all(AppPaths::current().config().parent_path() / "google-chrome");
    }
    void TearDown() override {
        if (savedDirs) {
            ::setenv("XDG_DATA_DIRS", savedDirs->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_DIRS");
        }
        fs::remove_all(entries);
    }
    void install(const std::string& id) {
        fs::create_directories(entries);
        files::writeAtomically(entries / (id + ".desktop"),
                               "[Desktop Entry]\nName=" + id + "\nExec=" + id + " %U\n");
    }
};

TEST_F(ChromeExtensionTest, WritesTheManifestForTheBridgeProgram) {
    EXPECT_EQ(ChromeExtension::manifestText("/opt/Tovin App/tovin-bridge"),
              "{\n"
              "  \"name\": \"app.tovin.bridge\",\n"
              "  \"description\": \"Tovin\",\n"
              "  \"path\": \"/opt/Tovin App/tovin-bridge\",\n"
              "  \"type\": \"stdio\",\n"
              "  \"allowed_origins\": [\n"
              "    \"chrome-extension://hgbmkecpjiadolfnhgbmkecpjiadolfn/\",\n"
              "    \"chrome-extension://ndkfobjhmgepcailndkfobjhmgepcail/\",\n"
              "    \"chrome-extension://bkbckkhkdabmeckfidiegnkfaehfdcbo/\"\n"
              "  ]\n"
              "}\n");
    EXPECT_EQ(ChromeExtension::browserName(), "Chrome");
    install("chromium");
    EXPECT_EQ(ChromeExtension::browserName(), "Chromium");
    const fs::path manifest = ChromeExtension::hostManifest();
    EXPECT_EQ(manifest, AppPaths::current().config().parent_path() /
                            "chromium/NativeMessagingHosts/app.tovin.bridge.json");
    EXPECT_THROW(ChromeExtension::setUp(std::nullopt), FileError);
    EXPECT_FALSE(ChromeExtension::isSetUp());
    ChromeExtension::setUp("/opt/tovin/tovin-bridge");
    EXPECT_EQ(files::readFile(manifest), ChromeExtension::manifestText("/opt/tovin/tovin-bridge"));
    install("google-chrome");
    EXPECT_EQ(ChromeExtension::chromeApp()->desktopId, "google-chrome");
    EXPECT_EQ(ChromeExtension::browserName(), "Chrome");
    EXPECT_FALSE(ChromeExtension::isSetUp());
}

TEST_F(ChromeExtensionTest, ClaimRepointsOnlyAManifestThatNamesAnotherProgram) {
    install("chromium");
    const fs::path manifest = ChromeExtension::hostManifest();
    const fs::path ours = "/opt/tovin/tovin-bridge";
    ChromeExtension::claim(ours);
    EXPECT_FALSE(fs::exists(manifest));

    struct Case {
        std::string name;
        std::string before;
        bool rewritten;
    };
    const std::vector<Case> cases = {
        {"ours already", ChromeExtension::manifestText(ours), false},
        {"another copy", ChromeExtension::manifestText("/old/tovin-bridge"), true},
        {"path a number", R"({"name":"app.tovin.bridge","path":7})", true},
        {"no path", R"({"name":"app.tovin.bridge"})", true},
        {"not JSON", "{broken", false},
        {"not an object", "[1]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(manifest.parent_path());
        files::writeAtomically(manifest, c.before);
        const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
        fs::last_write_time(manifest, stamp);
        ChromeExtension::claim(ours);
        EXPECT_EQ(files::readFile(manifest),
                  c.rewritten ? ChromeExtension::manifestText(ours) : c.before);
        if (!c.rewritten) {
            EXPECT_EQ(fs::last_write_time(manifest), stamp);
        }
    }
}

TEST_F(ChromeExtensionTest, StatusFollowsTheBrowserTheManifestAndTheBridge) {
    const fs::path socket = ChromeBridge::socketPath();
    fs::create_directories(socket.parent_path());
    test::FakeBridgeSocket fake(socket);

    // A manifest without a browser counts for nothing.
    fs::create_directories(ChromeExtension::hostManifest().parent_path());
    files::writeAtomically(ChromeExtension::hostManifest(), "");
    EXPECT_EQ(ChromeExtension::status(), ChromeExtension::Status::noChrome);

    install("chromium");
    EXPECT_EQ(ChromeExtension::status(), ChromeExtension::Status::notSetUp);
    EXPECT_EQ(fake.connections(), 0u);
    fs::create_directories(ChromeExtension::hostManifest().parent_path());
    files::writeAtomically(ChromeExtension::hostManifest(), "");
    EXPECT_TRUE(ChromeExtension::isSetUp());
    EXPECT_EQ(ChromeExtension::status(), ChromeExtension::Status::connected);

    auto link = ChromeBridge::connect(socket);
    const std::size_t connections = fake.connections();
    EXPECT_EQ(ChromeExtension::status(), ChromeExtension::Status::connected);
    EXPECT_EQ(fake.connections(), connections);
    EXPECT_FALSE(link->isClosed());
    link->shutdown();
}

TEST_F(ChromeExtensionTest, StatusWaitsWhileNobodyAnswers) {
    install("chromium");
    ChromeExtension::setUp("/opt/tovin/tovin-bridge");
    EXPECT_EQ(ChromeExtension::status(), ChromeExtension::Status::waiting);
    EXPECT_EQ(ChromeExtension::storePage(),
              "https://chromewebstore.google.com/detail/tovin/hgbmkecpjiadolfnhgbmkecpjiadolfn");
}

TEST_F(ChromeExtensionTest, TheUnpackedExtensionIsFoundWhereTheAppShipsIt) {
    const fs::path prefix = data.path() / "prefix";
    const fs::path installed = prefix / "share" / "tovin" / "tovin_extension";
    const fs::path beside = prefix / "bin" / "tovin_extension";
    EXPECT_FALSE(ChromeExtension::extensionFolder(prefix / "bin"));
    fs::create_directories(beside);
    EXPECT_FALSE(ChromeExtension::extensionFolder(prefix / "bin")) << "a folder without manifest";
    files::writeAtomically(beside / "manifest.json", "{}");
    EXPECT_EQ(ChromeExtension::extensionFolder(prefix / "bin"), beside);
    fs::create_directories(installed);
    files::writeAtomically(installed / "manifest.json", "{}");
    EXPECT_EQ(ChromeExtension::extensionFolder(prefix / "bin"), installed);
}

TEST_F(ChromeExtensionTest, SettingUpWritesTheManifestAndThePageAndOpensItInChrome) {
    // A person's Chrome that only writes down what it was started with.
    const fs::path programs = data.path() / "programs";
    const fs::path record = data.path() / "started-with";
    fs::create_directories(programs);
    files::writeAtomically(programs / "google-chrome",
                           "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() +
                               ".part'\nmv '" + record.string() + ".part' '" + record.string() +
                               "'\n",
                           0700);
    const std::string savedPath = std::getenv("PATH");
    ::setenv("PATH", (programs.string() + ":" + savedPath).c_str(), 1);
    install("google-chrome");

    // No extension folder: nothing is written, nothing opened.
    EXPECT_THROW(ChromeExtension::setUpAndShow("/opt/tovin/tovin-bridge", std::nullopt), FileError);
    EXPECT_FALSE(ChromeExtension::isSetUp());
    EXPECT_FALSE(fs::exists(ChromeExtension::setupPage()));

    const fs::path folder = data.path() / "Tovin <&> extension";
    ChromeExtension::setUpAndShow("/opt/tovin/tovin-bridge", folder);
    EXPECT_TRUE(ChromeExtension::isSetUp());
    const fs::path page = ChromeExtension::setupPage();
    EXPECT_EQ(page, AppPaths::current().applicationSupport() / "Chrome setup.html");
    EXPECT_EQ(fs::status(page).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string text = files::readFile(page).value_or("");
    EXPECT_NE(text.find("Load unpacked"), std::string::npos);
    EXPECT_NE(text.find("Tovin &lt;&amp;&gt; extension"), std::string::npos);
    EXPECT_EQ(text.find("<&>"), std::string::npos);
    for (int i = 0; i < 100 && !fs::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(files::readFile(record),
              "file://" +
                  (AppPaths::current().applicationSupport() / "Chrome%20setup.html").string() +
                  "\n");
    ::setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
}  // namespace tovin
