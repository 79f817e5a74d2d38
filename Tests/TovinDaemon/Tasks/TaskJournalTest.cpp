#include "TovinDaemon/Tasks/TaskJournal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Files/StoreNotices.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

TovinTask journalTask(std::string request, double created = 700000000,
                      TaskState state = TaskState::done) {
    return TovinTask(Uuid::random(), std::move(request), "A task", state, "Finished", {},
                     std::nullopt, {}, Date(created), std::nullopt);
}

TaskStep journalStep(std::string text, TaskStep::Status status) {
    TaskStep step;
    step.id = Uuid::random();
    step.text = std::move(text);
    step.status = status;
    step.date = Date(700000000);
    return step;
}

class TaskJournalTest : public ::testing::Test {
  protected:
    std::int64_t changes() { return *database->query("SELECT total_changes()").at(0).at(0).int_(); }
    std::vector<std::string> storedIDs() {
        std::vector<std::string> ids;
        for (auto& row : database->query("SELECT id FROM tasks ORDER BY created")) {
            ids.push_back(*row.at(0).text());
        }
        return ids;
    }

    std::shared_ptr<Database> database = Database::inMemory();
    TaskJournal journal{database};
};

TEST_F(TaskJournalTest, WritesOnlyWhatChangedAndOnlyForNewerVersions) {
    TovinTask first = journalTask("first", 1);
    TovinTask second = journalTask("second", 2);
    journal.save({first, second}, 1);
    EXPECT_EQ(changes(), 2);
    EXPECT_EQ(storedIDs(), (std::vector{first.id().string(), second.id().string()}));

    // An unchanged list writes nothing.
    journal.save({second, first}, 2);
    EXPECT_EQ(changes(), 2);

    // Neither an equal nor an older version is looked at, however the tasks differ.
    first.draft = "half an answer";
    journal.save({first}, 2);
    journal.save({first}, 1);
    EXPECT_EQ(changes(), 2);
    EXPECT_EQ(storedIDs().size(), 2u);

    // One changed task is one row.
    journal.save({first, second}, 3);
    EXPECT_EQ(changes(), 3);

    // An empty list deletes every row it wrote.
    journal.save(std::vector<TovinTask>{}, 4);
    EXPECT_TRUE(storedIDs().empty());
    EXPECT_EQ(changes(), 5);
}

// The journal remembers the records it was handed, never copies: an equal record handed later
// takes the place of the one it holds, so a task's memory is not kept twice.
TEST_F(TaskJournalTest, KeepsTheRecordsItIsHandedAndNoCopies) {
    auto first = std::make_shared<const TovinTask>(journalTask("first"));
    const std::weak_ptr<const TovinTask> firstHeld = first;
    journal.save(std::vector{first}, 1);
    EXPECT_EQ(changes(), 1);
    first.reset();
    EXPECT_FALSE(firstHeld.expired());

    auto equal = std::make_shared<const TovinTask>(*firstHeld.lock());
    journal.save(std::vector{equal}, 2);
    EXPECT_EQ(changes(), 1);
    EXPECT_TRUE(firstHeld.expired());

    TovinTask changed = *equal;
    changed.status = "Changed";
    const std::weak_ptr<const TovinTask> equalHeld = equal;
    equal.reset();
    journal.save(std::vector{std::make_shared<const TovinTask>(changed)}, 3);
    EXPECT_EQ(changes(), 2);
    EXPECT_TRUE(equalHeld.expired());
    const Bytes body = *database->query("SELECT body FROM tasks").at(0).at(0).blob();
    EXPECT_EQ(decodeJsonText<TovinTask>(std::string(body.begin(), body.end())), changed);
}

// A record let go of is held by nobody: its row stays through saves that leave it out, reads back
// whole, and goes only once the task is forgotten.
TEST_F(TaskJournalTest, ARecordLetGoOfStaysStoredReadsBackWholeAndGoesWhenForgotten) {
    TovinTask ended = journalTask("ended", 1);
    ended.steps = {journalStep("Wrote the summary", TaskStep::Status::done)};
    ended.status = "Saved the summary in your task's folder.";
    auto record = std::make_shared<const TovinTask>(ended);
    const auto other = std::make_shared<const TovinTask>(journalTask("other", 2));
    journal.save(std::vector{record, other}, 1);

    // Only the very record stored is let go of.
    EXPECT_FALSE(journal.release(std::make_shared<const TovinTask>(ended)));
    EXPECT_TRUE(journal.release(record));
    const std::weak_ptr<const TovinTask> held = record;
    record.reset();
    EXPECT_TRUE(held.expired());

    journal.save(std::vector{other}, 2);
    EXPECT_EQ(storedIDs(), (std::vector{ended.id().string(), other->id().string()}));
    EXPECT_TRUE(journal.stores(ended.id()));
    ASSERT_NE(journal.read(ended.id()), nullptr);
    EXPECT_EQ(*journal.read(ended.id()), ended);
    EXPECT_EQ(TaskJournal(database).recover().size(), 2u);

    // Read back and held again, it is written in full when it changes, and let go of again.
    const auto again = journal.read(ended.id(), true);
    EXPECT_TRUE(journal.release(again));
    TovinTask followed = ended;
    followed.status = "Followed up";
    const auto followedRecord = std::make_shared<const TovinTask>(followed);
    journal.save(std::vector{followedRecord, other}, 3);
    EXPECT_EQ(*journal.read(ended.id()), followed);
    // Held, a task the table leaves out is deleted; let go of, it stays.
    EXPECT_TRUE(journal.release(followedRecord));
    journal.save(std::vector{other}, 4);
    EXPECT_EQ(storedIDs().size(), 2u);
    journal.forget(ended.id());
    EXPECT_FALSE(journal.stores(ended.id()));
    EXPECT_EQ(journal.read(ended.id()), nullptr);
    journal.save(std::vector{other}, 5);
    EXPECT_EQ(storedIDs(), (std::vector{other->id().string()}));
}

TEST_F(TaskJournalTest, UpdateKeepsTheFirstCreatedTime) {
    TovinTask task = journalTask("task", 100);
    journal.save({task}, 1);
    task.created = Date(900);
    task.status = "Changed";
    journal.save({task}, 2);

    const auto rows = database->query("SELECT created, body FROM tasks");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].real(), 100.0);
    const Bytes body = *rows[0][1].blob();
    EXPECT_EQ(decodeJsonText<TovinTask>(std::string(body.begin(), body.end())), task);
}

TEST_F(TaskJournalTest, UndecodableRowIsSkippedAndSurvivesLaterSaves) {
    const std::string junk = "{\"not\": \"a task\"}";
    database->execute("INSERT INTO tasks (id, created, body) VALUES (?, ?, ?)",
                      {Database::Value::text("JUNK"), Database::Value::real(0),
                       Database::Value::blob(Bytes(junk.begin(), junk.end()))});
    database->execute("INSERT INTO tasks (id, created, body) VALUES (?, ?, ?)",
                      {Database::Value::text("TEXT"), Database::Value::real(1),
                       Database::Value::text("not a blob")});
    const TovinTask stored = journalTask("stored", 5);
    const std::string body = encodeJsonText(stored);
    database->execute("INSERT INTO tasks (id, created, body) VALUES (?, ?, ?)",
                      {Database::Value::text(stored.id().string()), Database::Value::real(5),
                       Database::Value::blob(Bytes(body.begin(), body.end()))});

    EXPECT_EQ(journal.recover(), std::vector{stored});
    journal.save(std::vector<TovinTask>{}, 1);
    EXPECT_EQ(storedIDs(), (std::vector<std::string>{"JUNK", "TEXT"}));
}

TEST_F(TaskJournalTest, RecoveryStopsTasksThatWereUnderWay) {
    TovinTask waiting = journalTask("send the mail", 1, TaskState::needsYou);
    waiting.status = "Waiting for your OK";
    waiting.help =
        HelpRequest::approval(Approval{Uuid::random(), Approval::Kind::send, "Send it", {}});
    waiting.steps = {journalStep("Opened mail", TaskStep::Status::done),
                     journalStep("Sending", TaskStep::Status::active),
                     journalStep("Confirm", TaskStep::Status::pending)};
    waiting.runStarted = Date(700000100);
    waiting.worked = 12;
    TovinTask done = journalTask("done", 2, TaskState::done);
    done.runStarted = Date(5);  // a finished record comes back exactly as stored
    journal.save({waiting, done}, 1);

    TaskJournal reopened(database);
    const auto recovered = reopened.recover();
    ASSERT_EQ(recovered.size(), 2u);
    TovinTask expected = waiting;
    expected.state = TaskState::stopped;
    expected.status = "Interrupted. Run it again?";
    expected.help.reset();
    expected.steps[1].status = TaskStep::Status::failed;
    expected.runStarted.reset();  // nothing is added to `worked`: the run's end is unknown
    EXPECT_EQ(recovered[0], expected);
    EXPECT_EQ(recovered[1], done);

    // The stored form is what recovery remembers, so the first save writes the stopped record.
    reopened.save(recovered, 1);
    EXPECT_EQ(changes(), 3);
}

// A long status goes into the row without passing through the record's tree: the row is still
// the text the whole tree writes, byte for byte, with the task's sign-in values masked, and the
// task reads back whole.
TEST_F(TaskJournalTest, ALongStatusIsWrittenAsTheWholeRecordWritesIt) {
    TovinTask task = journalTask("report \"quarterly\"", 3);
    task.steps = {journalStep("Read the figures", TaskStep::Status::done)};
    task.worked = 2.5;
    task.note("Step: Read the figures", Date(700000001));
    // Pieces of every kind across the places a long text is cut: quotes, backslashes, control
    // characters, characters of two to four bytes, and a secret.
    std::string status;
    for (int i = 0; status.size() < 300 * 1024; ++i) {
        status += "Paragraph " + std::to_string(i) + " \"q\" \\ \t\x01 é ✓ 😀 hunter2secret\n\n";
    }
    TaskSecrets::of(task.id())->add("hunter2secret");
    const auto wholeText = [&](const TovinTask& each) {
        Json tree = encodeJson(each);
        TaskSecrets::redact(tree, each.id());
        return dumpJson(tree);
    };
    const auto storedBody = [&] {
        const Bytes body = *database->query("SELECT body FROM tasks").at(0).at(0).blob();
        return std::string(body.begin(), body.end());
    };

    task.status = status;
    journal.save({task}, 1);
    EXPECT_EQ(storedBody(), wholeText(task));
    EXPECT_EQ(storedBody().find("hunter2secret"), std::string::npos);
    TaskSecrets::forgetRun();

    // Without secrets the task reads back whole.
    task.status = status + "the end";
    journal.save({task}, 2);
    EXPECT_EQ(TaskJournal(database).recover(), std::vector{task});

    // Bytes that are not UTF-8, also where a long text is cut, are written as the tree writes them.
    std::string broken = status;
    broken[64 * 1024 - 1] = static_cast<char>(0xE2);  // a character cut short before a piece ends
    broken[100 * 1024] = static_cast<char>(0xFF);
    broken[128 * 1024] = static_cast<char>(0x80);
    broken.append(70 * 1024, static_cast<char>(0x80));  // continuation bytes longer than a piece
    broken += "\xF0\x9F";                               // and the text ends inside a character
    task.status = broken;
    journal.save({task}, 3);
    EXPECT_EQ(storedBody(), wholeText(task));
}

// A status of megabytes (a whole long reply) is kept in a table of its own, written a piece at a
// time, with its beginning in the task's row for a build that knows only the row. It reads back
// whole, masked of the task's sign-ins; it goes when the status gets short or the task goes; and a
// text left there that the row no longer begins with is never taken for the status.
TEST(TaskJournalFileTest, AStatusOfMegabytesIsKeptApartAndReadsBackWhole) {
    test::TempDir folder;
    const auto database = std::make_shared<Database>(folder / "tovin.sqlite");
    TaskJournal journal(database);
    TovinTask task = journalTask("the long report", 3);
    TovinTask other = journalTask("other", 4);
    std::string reply;
    for (int i = 0; reply.size() < 1300 * 1024; ++i) {
        reply += "Paragraph " + std::to_string(i) + " \"q\" é ✓ 😀 hunter2secret\n\n";
    }
    TaskSecrets::of(task.id())->add("hunter2secret");
    task.status = reply;
    const auto record = std::make_shared<const TovinTask>(task);
    journal.save(std::vector{record, std::make_shared<const TovinTask>(other)}, 1);
    TaskSecrets::forgetRun();

    const auto apart = [&] {
        std::vector<std::string> texts;
        for (auto& row : database->query("SELECT id, status FROM task_statuses")) {
            const Bytes status = *row.at(1).blob();
            texts.push_back(*row.at(0).text() + " " + std::string(status.begin(), status.end()));
        }
        return texts;
    };
    const auto rowStatus = [&](const TovinTask& each) {
        const Bytes body = *database
                                ->query("SELECT body FROM tasks WHERE id = ?",
                                        {Database::Value::text(each.id().string())})
                                .at(0)
                                .at(0)
                                .blob();
        return decodeJsonText<TovinTask>(std::string(body.begin(), body.end())).status.str();
    };
    std::string masked = reply;
    for (std::size_t at = 0; (at = masked.find("hunter2secret", at)) != std::string::npos;) {
        masked.replace(at, 13, TaskSecrets::mask);
    }
    TovinTask stored = task;
    stored.status = masked;
    ASSERT_EQ(apart(), std::vector{task.id().string() + " " + masked});
    const std::string beginning = rowStatus(task);
    EXPECT_LE(beginning.size(), 64 * 1024 + 3);
    EXPECT_TRUE(beginning.ends_with("…"));
    EXPECT_TRUE(masked.starts_with(beginning.substr(0, beginning.size() - 3)));

    // Read back whole: after the record is let go of, and by a journal of a later launch.
    ASSERT_TRUE(journal.release(record));
    EXPECT_EQ(*journal.read(task.id()), stored);
    EXPECT_EQ(TaskJournal(database).recover(), (std::vector{stored, other}));

    // A row whose status no longer begins the text kept apart (a build that knows only the row
    // wrote it) keeps its own status.
    TovinTask rewritten = task;
    rewritten.status = "Short again";
    const std::string rewrittenBody = encodeJsonText(rewritten);
    database->execute("UPDATE tasks SET body = ? WHERE id = ?",
                      {Database::Value::blob(Bytes(rewrittenBody.begin(), rewrittenBody.end())),
                       Database::Value::text(task.id().string())});
    EXPECT_EQ(TaskJournal(database).recover().front().status.str(), "Short again");

    // A short status and a task removed take the text apart with them.
    task.status = "Short";
    journal.save(std::vector{task, other}, 2);
    EXPECT_TRUE(apart().empty());
    other.status = reply + "!";
    journal.save(std::vector{task, other}, 3);
    EXPECT_EQ(apart().size(), 1u);
    journal.save(std::vector{task}, 4);
    EXPECT_TRUE(apart().empty());
    EXPECT_EQ(TaskJournal(database).recover(), std::vector{task});
}

TEST(TaskJournalFileTest, ASecondJournalOnTheSameFileRecovers) {
    test::TempDir folder;
    const TovinTask task = journalTask("kept", 3);
    {
        TaskJournal journal(std::make_shared<Database>(folder / "tovin.sqlite"));
        journal.save({task}, 7);
    }
    TaskJournal journal(std::make_shared<Database>(folder / "tovin.sqlite"));
    EXPECT_EQ(journal.recover(), std::vector{task});
}

// A row that does not read stays in the table, its body is also kept in a file beside the
// database, and the person is told once which tasks those are: by the title when the body still
// says it, else by the row's id.
TEST(TaskJournalFileTest, UnreadableRowsAreKeptBesideTheDatabaseAndNamedOnce) {
    StoreNotices::reset();
    test::TempDir folder;
    const auto database = std::make_shared<Database>(folder / "tovin.sqlite");
    const TovinTask good = journalTask("kept", 3);
    TaskJournal(database).save({good}, 1);
    const std::string titled = R"({"title":"Pay the gas bill","state":"no such state"})";
    const std::string cut = encodeJsonText(journalTask("cut off", 4)).substr(0, 40);
    for (const auto& [id, body] : {std::pair{"AAAAAAAA-0000-4000-8000-000000000001", titled},
                                   std::pair{"BBBBBBBB-0000-4000-8000-000000000002", cut}}) {
        database->execute("INSERT INTO tasks (id, created, body) VALUES (?, ?, ?)",
                          {Database::Value::text(id), Database::Value::real(5),
                           Database::Value::blob(Bytes(body.begin(), body.end()))});
    }

    TaskJournal journal(database);
    EXPECT_EQ(journal.recover(), std::vector{good});
    const auto notice = StoreNotices::find(StoreNotices::unreadableTasks);
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->text.find("Tovin couldn’t read 2 tasks: “Pay the gas bill” and "
                                "“BBBBBBBB-0000-4000-8000-000000000002”."),
              std::string::npos)
        << notice->text;
    EXPECT_NE(notice->text.find("nothing was deleted"), std::string::npos);
    const auto kept = [&](const char* id) {
        std::ifstream in(folder / (std::string("tovin.sqlite.task-") + id + ".unreadable"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(kept("AAAAAAAA-0000-4000-8000-000000000001"), titled);
    EXPECT_EQ(kept("BBBBBBBB-0000-4000-8000-000000000002"), cut);

    journal.save(std::vector<TovinTask>{}, 2);
    EXPECT_EQ(database->query("SELECT id FROM tasks").size(), 2u);

    // The next launch finds them kept already: nothing new to say.
    StoreNotices::reset();
    TaskJournal(database).recover();
    EXPECT_FALSE(StoreNotices::find(StoreNotices::unreadableTasks));
}

TEST(TaskJournalWithoutDatabaseTest, StoresAndRecoversNothing) {
    TaskJournal journal(nullptr);
    journal.save({journalTask("x")}, 1);
    EXPECT_TRUE(journal.recover().empty());
}

}  // namespace
}  // namespace tovin
