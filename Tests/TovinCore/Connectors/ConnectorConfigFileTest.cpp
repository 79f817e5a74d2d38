#include "TovinCore/Connectors/ConnectorConfigFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "Support/RecordedTrace.h"
#include "Support/TempDir.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

class ConnectorConfigFileTest : public testing::Test {
  protected:
    fs::path file() const { return dir_ / "Tovin" / "Connectors.json"; }
    fs::path backup(const std::string& suffix = "") const {
        return file().string() + ".unreadable" + suffix;
    }
    void put(const fs::path& path, const std::string& bytes) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string contents(const fs::path& path) const {
        return files::readFile(path).value_or("<none>");
    }

    const std::vector<ConnectorConfig> connectors_{
        {"Linear", "", {}, {"API_KEY"}, "https://mcp.linear.example/sse"},
        {"Files", "npx", {"-y", "server-files"}, {}},
    };

  private:
    test::TempDir dir_;
};

TEST_F(ConnectorConfigFileTest, SavesPrivatelyAndLoadsBack) {
    EXPECT_TRUE(ConnectorConfigFile::load(file()).empty());
    ASSERT_TRUE(ConnectorConfigFile::save(file(), connectors_));
    EXPECT_EQ(ConnectorConfigFile::load(file()), connectors_);

    struct stat info {};
    ASSERT_EQ(stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = contents(file());
    EXPECT_NE(text.find("\n  {\n    \"arguments\": []"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(ConnectorConfigFileTest, AnUnreadableFileIsKeptBeforeItIsReplaced) {
    const std::string damaged =
        R"([{"name":"Linear","url":"https://mcp.linear.example"},{"command":"npx"}])";
    put(file(), damaged);

    // One bad element empties the whole list, as before, but the bytes are kept aside first.
    EXPECT_TRUE(ConnectorConfigFile::load(file()).empty());
    EXPECT_EQ(contents(backup()), damaged);

    ASSERT_TRUE(ConnectorConfigFile::save(file(), connectors_));
    EXPECT_EQ(ConnectorConfigFile::load(file()), connectors_);
    EXPECT_EQ(contents(backup()), damaged);
}

// A number beyond a real's range fails inside the JSON library with an error of its own; the
// file must still read as empty without throwing, and be kept.
TEST_F(ConnectorConfigFileTest, ANumberOutOfRangeIsUnreadableLikeAnyDamage) {
    const std::string damaged = R"([{"name":"Linear","command":"npx","timeout":1e400}])";
    put(file(), damaged);
    EXPECT_TRUE(ConnectorConfigFile::load(file()).empty());
    EXPECT_EQ(contents(backup()), damaged);
    EXPECT_TRUE(ConnectorConfigFile::save(file(), connectors_));
    EXPECT_EQ(ConnectorConfigFile::load(file()), connectors_);
}

TEST_F(ConnectorConfigFileTest, SaveKeepsDamageItFindsEvenWithoutALoad) {
    put(file(), "[{\"name\": \"Half writ");
    ASSERT_TRUE(ConnectorConfigFile::save(file(), connectors_));
    EXPECT_EQ(contents(backup()), "[{\"name\": \"Half writ");
}

TEST_F(ConnectorConfigFileTest, NeverOverwritesAnEarlierDifferentBackupAndTracesEachKeep) {
    const test::RecordedTrace trace;
    put(backup(), "first damage");
    put(file(), "second damage");
    ConnectorConfigFile::load(file());
    ConnectorConfigFile::load(file());  // the same damage again makes no second copy
    EXPECT_EQ(contents(backup()), "first damage");
    EXPECT_EQ(contents(backup(".2")), "second damage");
    EXPECT_FALSE(fs::exists(backup(".3")));

    const auto events = trace.events("storage.file.unreadable");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["name"], file().string());
    EXPECT_EQ(events[0]["keptAs"], backup(".2").string());
    EXPECT_FALSE(events[0]["reason"].get<std::string>().empty());
}

// Earlier versions numbered their backups "-2", "-3"…: those stay, and still count as kept.
TEST_F(ConnectorConfigFileTest, BackupsOfTheEarlierNamingStayAndCount) {
    put(backup(), "first damage");
    put(backup("-2"), "second damage");
    put(file(), "second damage");
    ConnectorConfigFile::load(file());
    EXPECT_TRUE(ConnectorConfigFile::save(file(), connectors_));
    EXPECT_EQ(contents(backup("-2")), "second damage");
    EXPECT_FALSE(fs::exists(backup(".2")));
}

TEST_F(ConnectorConfigFileTest, DoesNotReplaceAFileItCannotRead) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    put(file(), "[]");
    fs::permissions(file(), fs::perms::none);
    EXPECT_TRUE(ConnectorConfigFile::load(file()).empty());
    EXPECT_FALSE(ConnectorConfigFile::save(file(), connectors_));
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(contents(file()), "[]");
}

TEST_F(ConnectorConfigFileTest, DoesNotReplaceDamageItCannotKeep) {
    put(file(), "not json");
    for (int n = 1; n <= 20; ++n) {
        put(backup(n == 1 ? "" : "." + std::to_string(n)), "other " + std::to_string(n));
    }
    EXPECT_FALSE(ConnectorConfigFile::save(file(), connectors_));
    EXPECT_EQ(contents(file()), "not json");
}

TEST(ConnectorConfigFilePath, LivesInTheApplicationSupportFolder) {
    const test::TempDir home;
    const AppPaths::Override paths(AppPaths::underHome(home.path()));
    EXPECT_EQ(ConnectorConfigFile::defaultPath(),
              home.path() / ".local/share/Tovin/Connectors.json");
}

}  // namespace
}  // namespace tovin
