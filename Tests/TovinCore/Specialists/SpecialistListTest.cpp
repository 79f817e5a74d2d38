#include "TovinCore/Specialists/SpecialistList.h"

#include <gtest/gtest.h>

#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

const Uuid kTask1 = *Uuid::parse("00000000-0000-4000-8000-000000000001");
const Uuid kTask2 = *Uuid::parse("00000000-0000-4000-8000-000000000002");
const Uuid kProject = *Uuid::parse("00000000-0000-4000-8000-0000000000AA");

Specialist makeSpecialist(const char* name, std::optional<Uuid> project = std::nullopt) {
    Specialist s;
    s.id = Uuid::random();
    s.name = name;
    s.role = "Writer";
    s.tint = Specialist::Tint::purple;
    s.projectID = project;
    s.permissions = Specialist::Permissions{true, true, false, true};
    s.skills = {"draft-an-email"};
    s.created = Date(760'000'000.5);
    return s;
}

class SpecialistListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Database::setUnreadableDocumentHandler(
            [this](const Database::UnreadableDocument& report) { reports.push_back(report); });
    }
    void TearDown() override { Database::setUnreadableDocumentHandler({}); }

    void storeRaw(const std::string& text) {
        database->execute(
            "INSERT INTO documents (name, body) VALUES ('specialists', ?) ON CONFLICT(name) DO "
            "UPDATE SET body = excluded.body",
            {Database::Value::blob(Bytes(text.begin(), text.end()))});
    }
    std::optional<std::string> storedText(const char* name) {
        const auto rows = database->query("SELECT body FROM documents WHERE name = ?",
                                          {Database::Value::text(name)});
        if (rows.empty()) {
            return std::nullopt;
        }
        const Bytes bytes = *rows.front().front().blob();
        return std::string(bytes.begin(), bytes.end());
    }

    std::shared_ptr<Database> database = Database::inMemory();
    std::vector<Database::UnreadableDocument> reports;
    Specialist ada = makeSpecialist("Ada", kProject);
    Specialist bob = makeSpecialist("Bob", kProject);
};

TEST_F(SpecialistListTest, TheDefaultSpecialistIsAlwaysThere) {
    EXPECT_EQ(SpecialistList().specialists, std::vector<Specialist>{Specialist::tovin()});

    SpecialistList list({ada, bob}, {});
    EXPECT_EQ(list.specialists, (std::vector<Specialist>{Specialist::tovin(), ada, bob}));
    EXPECT_EQ(list.others(), (std::vector<Specialist>{ada, bob}));

    // Where the stored list put it, it stays.
    Specialist renamed = Specialist::tovin();
    renamed.name = "Max";
    EXPECT_EQ(SpecialistList({ada, bob, renamed}, {}).specialists,
              (std::vector<Specialist>{ada, bob, renamed}));

    list.deleteSpecialist(Specialist::tovinID());
    EXPECT_EQ(list.specialists.size(), 3u);

    // A list emptied by hand still answers with the default specialist.
    list.specialists.clear();
    EXPECT_EQ(list.specialist(ada.id), Specialist::tovin());
}

TEST_F(SpecialistListTest, AssignmentsAndLookUps) {
    SpecialistList list({ada, bob}, {});
    EXPECT_EQ(list.specialist(bob.id), bob);
    EXPECT_EQ(list.specialist(std::nullopt), Specialist::tovin());
    EXPECT_EQ(list.specialist(Uuid::random()), Specialist::tovin());

    list.assign(kTask1, ada.id);
    list.assign(kTask2, ada.id);
    list.assign(kTask2, bob.id);
    EXPECT_EQ(list.specialistOf(kTask1), ada);
    EXPECT_EQ(list.specialistOf(kTask2), bob);

    list.assign(kTask2, Specialist::tovinID());
    EXPECT_FALSE(list.assignments.contains(kTask2));
    EXPECT_EQ(list.specialistOf(kTask2), Specialist::tovin());

    list.deleteSpecialist(ada.id);
    EXPECT_EQ(list.specialistOf(kTask1), Specialist::tovin());
    EXPECT_TRUE(list.assignments.empty());
    EXPECT_EQ(list.others(), std::vector<Specialist>{bob});
}

TEST_F(SpecialistListTest, AddAndUpdate) {
    SpecialistList list({ada}, {});
    Specialist spaced = makeSpecialist("  Cleo \n");
    list.add(spaced);  // new: appended as it is
    EXPECT_EQ(list.specialists.back().name, "  Cleo \n");

    spaced.name = " Cleo  ";
    list.add(spaced);  // listed: updated in its place, trimmed
    ASSERT_EQ(list.specialists.size(), 3u);
    EXPECT_EQ(list.specialists[2].name, "Cleo");

    Specialist blank = ada;
    blank.name = " \n";
    blank.role = "Builder";
    list.update(blank);
    EXPECT_EQ(list.specialists[1].name, "Ada");
    EXPECT_EQ(list.specialists[1].role, "Builder");

    Specialist limited = Specialist::tovin();
    limited.name = "Max";
    limited.permissions.commands = false;
    list.update(limited);
    EXPECT_EQ(list.specialists[0].name, "Max");
    EXPECT_EQ(list.specialists[0].permissions, Specialist::Permissions::all());

    const SpecialistList before = list;
    list.update(makeSpecialist("Nobody"));
    EXPECT_EQ(list, before);
}

TEST_F(SpecialistListTest, ForgetProjectAndKeepOnly) {
    Specialist other = makeSpecialist("Other", Uuid::random());
    SpecialistList list({ada, bob, other}, {{kTask1, ada.id}, {kTask2, bob.id}});
    list.forgetProject(kProject);
    EXPECT_FALSE(list.specialists[1].projectID);
    EXPECT_FALSE(list.specialists[2].projectID);
    EXPECT_EQ(list.specialists[3].projectID, other.projectID);
    EXPECT_EQ(list.specialists.size(), 4u);
    EXPECT_EQ(list.assignments.size(), 2u);

    list.keepOnly({kTask2});
    EXPECT_EQ(list.assignments, (std::map<Uuid, Uuid>{{kTask2, bob.id}}));
    list.keepOnly({});
    EXPECT_TRUE(list.assignments.empty());
    EXPECT_EQ(list.specialists.size(), 4u);
}

TEST_F(SpecialistListTest, SavedListLoadsBackEqual) {
    EXPECT_EQ(SpecialistList::load(database), SpecialistList());
    EXPECT_EQ(SpecialistList::load(nullptr), SpecialistList());

    const SpecialistList list({ada, bob}, {{kTask1, ada.id}});
    list.save(database);
    list.save(nullptr);
    EXPECT_EQ(SpecialistList::load(database), list);
    const Json json = parseJson(*storedText("specialists"));
    EXPECT_EQ(json["assignments"]["00000000-0000-4000-8000-000000000001"], ada.id.string());
    EXPECT_EQ(json["specialists"][0]["id"], "00000000-0000-0000-0000-00000000117D");

    storeRaw(R"({"specialists":[{"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","name":"Eve"}]})");
    const SpecialistList read = SpecialistList::load(database);
    ASSERT_EQ(read.specialists.size(), 2u);
    EXPECT_TRUE(read.specialists[0].isTovin());
    EXPECT_EQ(read.specialists[1].name, "Eve");
    EXPECT_TRUE(read.assignments.empty());
}

TEST_F(SpecialistListTest, UnreadableListIsKeptBeforeTheNextSaveReplacesIt) {
    // One specialist with a colour no version wrote: the whole list fails to read, and with it
    // the permission limits of every specialist.
    const SpecialistList list({ada, bob}, {{kTask1, bob.id}});
    Json json = encodeJson(list);
    json["specialists"][2]["tint"] = "red";
    const std::string unreadable = dumpJson(json);
    storeRaw(unreadable);

    EXPECT_EQ(SpecialistList::load(database), SpecialistList());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].keptAs, "specialists.unreadable");

    SpecialistList().save(database);
    EXPECT_EQ(storedText("specialists.unreadable"), unreadable);
    EXPECT_EQ(SpecialistList::load(database), SpecialistList());

    storeRaw(R"({"assignments":{"not-a-task":"7C9E6679-7425-40DE-944B-E07FC1F90AE7"}})");
    EXPECT_EQ(SpecialistList::load(database), SpecialistList());
}

}  // namespace
}  // namespace tovin
