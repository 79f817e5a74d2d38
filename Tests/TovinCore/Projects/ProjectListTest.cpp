#include "TovinCore/Projects/ProjectList.h"

#include <gtest/gtest.h>

#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

const Uuid kTaskA = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
const Uuid kTaskB = *Uuid::parse("00000000-0000-4000-8000-00000000000B");
const Uuid kTaskC = *Uuid::parse("00000000-0000-4000-8000-00000000000C");

Project makeProject(const char* name, std::vector<Uuid> tasks) {
    return Project{Uuid::random(), name, Url::fromFilePath(std::string("/p/") + name),
                   std::move(tasks), Date(760'000'000.125)};
}

class ProjectListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Database::setUnreadableDocumentHandler(
            [this](const Database::UnreadableDocument& report) { reports.push_back(report); });
    }
    void TearDown() override { Database::setUnreadableDocumentHandler({}); }

    void storeRaw(const Database::Value& body) {
        database->execute("INSERT INTO documents (name, body) VALUES ('projects', ?)", {body});
    }
    static Database::Value blob(const std::string& text) {
        return Database::Value::blob(Bytes(text.begin(), text.end()));
    }
    std::optional<Database::Value> stored(const char* name) {
        const auto rows = database->query("SELECT body FROM documents WHERE name = ?",
                                          {Database::Value::text(name)});
        return rows.empty() ? std::nullopt : std::optional(rows.front().front());
    }

    std::shared_ptr<Database> database = Database::inMemory();
    std::vector<Database::UnreadableDocument> reports;
    ProjectList list{{makeProject("Home", {kTaskA, kTaskB}), makeProject("Work", {kTaskC, kTaskA}),
                      makeProject("Trips", {})}};
};

TEST_F(ProjectListTest, MoveKeepsATaskInOneProjectAtItsEnd) {
    // Written into two projects by hand: the earlier one is its project.
    EXPECT_EQ(list.project(kTaskA)->name, "Home");

    list.move(kTaskA, list.projects[1].id);
    EXPECT_EQ(list.projects[0].taskIDs, std::vector<Uuid>{kTaskB});
    EXPECT_EQ(list.projects[1].taskIDs, (std::vector<Uuid>{kTaskC, kTaskA}));

    list.move(kTaskC, list.projects[1].id);  // into its own project: moves last
    EXPECT_EQ(list.projects[1].taskIDs, (std::vector<Uuid>{kTaskA, kTaskC}));

    list.move(kTaskC, Uuid::random());  // no such project: in none
    EXPECT_FALSE(list.project(kTaskC));
    EXPECT_EQ(list.projects[1].taskIDs, std::vector<Uuid>{kTaskA});
}

TEST_F(ProjectListTest, EditsLeaveTheRestInOrder) {
    ProjectList edited = list;
    edited.remove(kTaskA);
    EXPECT_EQ(edited.projects[0].taskIDs, std::vector<Uuid>{kTaskB});
    EXPECT_EQ(edited.projects[1].taskIDs, std::vector<Uuid>{kTaskC});

    edited = list;
    edited.deleteProject(list.projects[1].id);
    EXPECT_EQ(edited.projects, (std::vector<Project>{list.projects[0], list.projects[2]}));
    edited.deleteProject(Uuid::random());
    EXPECT_EQ(edited.projects.size(), 2u);

    edited = list;
    edited.keepOnly({kTaskB, kTaskC});
    EXPECT_EQ(edited.projects[0].taskIDs, std::vector<Uuid>{kTaskB});
    EXPECT_EQ(edited.projects[1].taskIDs, std::vector<Uuid>{kTaskC});
    edited.keepOnly({});
    EXPECT_EQ(edited.projects.size(), 3u);
    EXPECT_TRUE(edited.projects[0].taskIDs.empty() && edited.projects[1].taskIDs.empty());
}

TEST_F(ProjectListTest, RenameTrimsAndIgnoresBlankNames) {
    list.rename(list.projects[2].id, " \tSummer trips\n");
    EXPECT_EQ(list.projects[2].name, "Summer trips");
    list.rename(list.projects[2].id, " \n ");
    EXPECT_EQ(list.projects[2].name, "Summer trips");
    const ProjectList before = list;
    list.rename(Uuid::random(), "Nowhere");
    EXPECT_EQ(list, before);
}

TEST_F(ProjectListTest, SavedListLoadsBackEqual) {
    EXPECT_EQ(ProjectList::load(database), ProjectList{});
    list.save(database);
    EXPECT_EQ(ProjectList::load(database), list);

    const auto body = stored("projects")->blob();
    const Json json = parseJson(std::string(body->begin(), body->end()));
    EXPECT_EQ(json["projects"][0]["folder"], "file:///p/Home");
    EXPECT_EQ(json["projects"][0]["created"], 760'000'000.125);
    EXPECT_EQ(json["projects"][0]["taskIDs"][0], "00000000-0000-4000-8000-00000000000A");
}

TEST_F(ProjectListTest, NoDatabaseLoadsEmptyAndSavesNothing) {
    EXPECT_EQ(ProjectList::load(nullptr), ProjectList{});
    list.save(nullptr);
}

TEST_F(ProjectListTest, UnreadableListIsKeptBeforeTheNextSaveReplacesIt) {
    list.save(database);
    Json json = encodeJson(list);
    json["projects"][1].erase("taskIDs");
    const std::string unreadable = dumpJson(json);
    database->execute("DELETE FROM documents");
    storeRaw(blob(unreadable));

    EXPECT_EQ(ProjectList::load(database), ProjectList{});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].keptAs, "projects.unreadable");

    ProjectList fresh{{makeProject("New", {})}};
    fresh.save(database);
    EXPECT_EQ(ProjectList::load(database), fresh);
    EXPECT_EQ(stored("projects.unreadable"), blob(unreadable));
}

TEST_F(ProjectListTest, BodyStoredAsTextLoadsEmpty) {
    storeRaw(Database::Value::text(encodeJsonText(list)));
    EXPECT_EQ(ProjectList::load(database), ProjectList{});
}

}  // namespace
}  // namespace tovin
