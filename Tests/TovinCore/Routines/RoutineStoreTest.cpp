#include "TovinCore/Routines/RoutineStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

// A list whose second element has a schedule no version of the app wrote.
const std::string kUnreadableList =
    R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","request":"Water the plants",)"
    R"("schedule":"daily","nextRun":760000000},)"
    R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","request":"Pay the rent",)"
    R"("schedule":"Monthly","nextRun":760000000}])";

class RoutineStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Database::setUnreadableDocumentHandler(
            [this](const Database::UnreadableDocument& report) { reports.push_back(report); });
    }
    void TearDown() override { Database::setUnreadableDocumentHandler({}); }

    void storeRaw(const std::string& name, const std::string& text) {
        database->execute(
            "INSERT INTO documents (name, body) VALUES (?, ?)",
            {Database::Value::text(name), Database::Value::blob(Bytes(text.begin(), text.end()))});
    }

    std::optional<std::string> storedText(const std::string& name) {
        const auto rows = database->query("SELECT body FROM documents WHERE name = ?",
                                          {Database::Value::text(name)});
        if (rows.empty()) {
            return std::nullopt;
        }
        const Bytes bytes = *rows.front().front().blob();
        return std::string(bytes.begin(), bytes.end());
    }

    std::shared_ptr<Database> database = Database::inMemory();
    RoutineStore store{database};
    std::vector<Database::UnreadableDocument> reports;
    const std::vector<Routine> routines{
        Routine(Uuid::random(), "Sum up my unread mail", Schedule::daily, Date(760'000'000.5)),
        Routine(Uuid::random(), "Back up the photos", Schedule::monthly, Date(761'000'000)),
    };
};

TEST_F(RoutineStoreTest, RoundTripsTheListThroughTheDatabase) {
    EXPECT_TRUE(store.load().empty());

    store.save(routines);
    EXPECT_EQ(store.load(), routines);
    EXPECT_EQ(RoutineStore(database).load(), routines);

    store.save({});
    EXPECT_EQ(storedText("routines"), "[]");
    EXPECT_TRUE(store.load().empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(RoutineStoreTest, WithoutADatabaseKeepsNothing) {
    RoutineStore none(nullptr);
    EXPECT_NO_THROW(none.save(routines));
    EXPECT_TRUE(none.load().empty());
}

TEST_F(RoutineStoreTest, UnreadableListIsKeptInABackupBeforeTheNextSave) {
    storeRaw("routines", kUnreadableList);

    EXPECT_TRUE(store.load().empty());
    EXPECT_EQ(storedText("routines.unreadable"), kUnreadableList);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].name, "routines");
    EXPECT_EQ(reports[0].keptAs, "routines.unreadable");

    store.save(routines);
    EXPECT_EQ(store.load(), routines);
    EXPECT_EQ(storedText("routines.unreadable"), kUnreadableList);
}

TEST_F(RoutineStoreTest, SaveWithoutALoadStillKeepsAnUnreadableList) {
    storeRaw("routines", kUnreadableList);

    store.save(routines);

    EXPECT_EQ(storedText("routines.unreadable"), kUnreadableList);
    EXPECT_EQ(store.load(), routines);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].keptAs, "routines.unreadable");
}

}  // namespace
}  // namespace tovin
