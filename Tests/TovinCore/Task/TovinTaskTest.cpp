#include "TovinCore/Task/TovinTask.h"

#include <gtest/gtest.h>

#include <set>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

TovinTask makeTask(std::optional<HelpRequest> help = std::nullopt,
                   std::optional<PrivacyReceipt> receipt = std::nullopt) {
    return TovinTask(Uuid::random(), "Find a train to Florence", "Train to Florence",
                     TaskState::running, "Getting started", {}, std::move(help), {},
                     Date(700000000), std::move(receipt));
}

std::set<std::string> keys(const Json& json) {
    std::set<std::string> out;
    for (auto it = json.begin(); it != json.end(); ++it) {
        out.insert(it.key());
    }
    return out;
}

TEST(TovinTaskTest, FreshTaskWritesExactlyItsKeysAndReadsBackEqual) {
    const TovinTask bare = makeTask();
    EXPECT_EQ(keys(encodeJson(bare)),
              (std::set<std::string>{"id", "request", "title", "state", "status", "steps",
                                     "results", "attachments", "created"}));
    EXPECT_EQ(decodeJson<TovinTask>(encodeJson(bare)), bare);

    TovinTask task = makeTask(HelpRequest::login("example.com"), PrivacyReceipt{});
    for (int i = 0; i < 301; ++i) {
        task.note("line " + std::to_string(i), Date(700000000 + i));
    }
    task.runStarted = Date(700000000);
    task.endRun(Date(700000010));
    task.runStarted = Date(700000100);
    task.endRun(Date(700000105));
    EXPECT_EQ(task.worked, 15.0);
    ASSERT_EQ(task.log->size(), 300u);
    EXPECT_EQ(task.log->front().text, "line 1");
    EXPECT_EQ(task.log->back().text, "line 300");

    const Json json = encodeJson(task);
    EXPECT_EQ(keys(json), (std::set<std::string>{"id", "request", "title", "state", "status",
                                                 "steps", "results", "attachments", "created",
                                                 "help", "receipt", "worked", "log"}));
    EXPECT_EQ(decodeJson<TovinTask>(json), task);
    EXPECT_EQ(decodeJsonText<TovinTask>(dumpJson(json)), task);
}

TEST(TovinTaskTest, EveryOptionalFieldRoundTrips) {
    TovinTask task = makeTask();
    task.steps.push_back(TaskStep{Uuid::random(), "Opened", TaskStep::Status::done, Date(1)});
    task.results.push_back(TaskResult{Uuid::random(), TaskResult::Kind::file, "a.pdf",
                                      Url::fromFilePath("/tmp/a.pdf")});
    task.attachments.push_back(Url::fromFilePath("/tmp/in put.csv"));
    task.folder = Url::fromFilePath("/tmp");
    task.plan = std::vector<PlanItem>{{"Search", true, "found 3"}, {"Book", false, std::nullopt}};
    task.usage = TaskUsage("Claude", false);
    task.usage->add(ReplyUsage{.assistant = "Claude", .read = 10, .wrote = 5, .seconds = 1.5});
    task.context = ContextUsage{};
    task.draft = "Here is";
    task.thinking = "Hmm";
    task.runStarted = Date(5);
    EXPECT_EQ(decodeJson<TovinTask>(encodeJson(task)), task);
}

// A task's copies hold its status once: a whole reply is not copied with the task. A changed
// status is the copy's own, and equal texts held apart still compare equal.
TEST(TovinTaskTest, CopiesShareTheStatus) {
    TovinTask task = makeTask();
    task.status = std::string(1 << 20, 'x');
    TovinTask copy = task;
    EXPECT_TRUE(copy.status.shares(task.status));
    EXPECT_EQ(static_cast<const void*>(copy.status.data()),
              static_cast<const void*>(task.status.data()));

    copy.status = "Done";
    EXPECT_EQ(task.status.size(), 1u << 20);
    EXPECT_EQ(copy.status, "Done");
    EXPECT_NE(copy, task);
    copy.status = std::string(1 << 20, 'x');
    EXPECT_FALSE(copy.status.shares(task.status));
    EXPECT_EQ(copy, task);

    const TovinTask read = decodeJson<TovinTask>(encodeJson(task));
    EXPECT_EQ(read.status, task.status);
    EXPECT_EQ(SharedText().str(), "");
    EXPECT_TRUE(SharedText("").empty());
}

TEST(TovinTaskTest, NoteKeepsTheNewest300ButReadingKeepsAll) {
    TovinTask task = makeTask();
    task.note("first", Date(1));
    EXPECT_EQ(task.log->size(), 1u);

    std::vector<LogLine> lines;
    for (int i = 0; i < 350; ++i) {
        lines.push_back(LogLine::make(Date(i), std::to_string(i)));
    }
    task.log = lines;
    TovinTask stored = decodeJson<TovinTask>(encodeJson(task));
    EXPECT_EQ(stored.log->size(), 350u);
    stored.note("new", Date(400));
    EXPECT_EQ(stored.log->size(), 300u);
    EXPECT_EQ(stored.log->front().text, "51");
    EXPECT_EQ(stored.log->back().text, "new");
}

TEST(TovinTaskTest, EndRun) {
    TovinTask task = makeTask();
    task.endRun(Date(10));
    EXPECT_EQ(task.worked, std::nullopt);
    task.runStarted = Date(10);
    task.endRun(Date(5));
    EXPECT_EQ(task.worked, 0.0);
    EXPECT_EQ(task.runStarted, std::nullopt);
}

TEST(TovinTaskTest, ReadingFailures) {
    const Json good = encodeJson(makeTask());
    auto changed = [&](const std::string& key, std::optional<Json> value) {
        Json json = good;
        if (value) {
            json[key] = *value;
        } else {
            json.erase(key);
        }
        return json;
    };
    EXPECT_THROW(decodeJson<TovinTask>(changed("results", std::nullopt)), DecodingError);
    EXPECT_THROW(decodeJson<TovinTask>(changed("attachments", std::nullopt)), DecodingError);
    EXPECT_THROW(decodeJson<TovinTask>(changed("state", "paused")), DecodingError);
    EXPECT_NO_THROW(decodeJson<TovinTask>(changed("log", nullptr)));
    for (const Json& help :
         {Json::object(),
          Json::parse(R"({"login":{"site":"a"},"choice":{"question":"q","options":[]}})")}) {
        try {
            decodeJson<TovinTask>(changed("help", help));
            ADD_FAILURE();
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.message(), "Invalid number of keys found, expected one.");
            EXPECT_EQ(error.path(), "help");
        }
    }
    EXPECT_TRUE(
        decodeJson<TovinTask>(changed("help", Json::parse(R"({"login":{"site":"a"},"x":1})")))
            .help);
}

TEST(TovinTaskTest, StatusLines) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"", false},
        {"   \t\n", false},
        {"Reading the page", true},
        {"one two three four five six seven", true},
        {"one two three four five six seven eight", false},
        {"  padded\u3000words  ", true},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(isValidStatusLine(text), valid) << text;
    }
}

TEST(TovinTaskTest, PlanItemsAreProvenByEvidence) {
    const std::vector<std::pair<PlanItem, bool>> cases{
        {{"s", false, "done it"}, false}, {{"s", true, std::nullopt}, false},
        {{"s", true, "   "}, false},      {{"s", true, "\t"}, false},
        {{"s", true, "a word"}, true},    {{"s", true, "\n"}, true},
    };
    for (const auto& [item, proven] : cases) {
        EXPECT_EQ(item.proven(), proven) << (item.evidence ? *item.evidence : "(none)");
    }
}

TEST(TovinTaskTest, ReceiptSummaries) {
    const std::vector<std::pair<PrivacyReceipt, std::string>> cases{
        {{}, "Nothing left your computer"},
        {{{"a", "b", "c"}, 0, {}, false, {}}, "Visited a, b, c"},
        {{{"a", "b", "c", "d"}, 0, {}, false, {}}, "Visited a, b, c and 1 more"},
        {{{"a", "b", "c", "d", "e"}, 0, {}, false, {}}, "Visited a, b, c and 2 more"},
        {{{}, 1, {}, false, {}}, "1 web search"},
        {{{}, 2, {}, true, {}}, "2 web searches \u00B7 Online assistant"},
        {{{}, 0, {"Mail", "Calendar"}, true, {"a"}},
         "Used Mail, Calendar \u00B7 Online assistant \u00B7 1 file stayed on your computer"},
        {{{}, 0, {}, false, {"a", "b"}},
         "Nothing left your computer \u00B7 2 files stayed on your computer"},
        // As an earlier build stored the desktop apps.
        {{{}, 0, {"Mac-apps", "Calendar"}, false, {}}, "Used Desktop Apps, Calendar"},
    };
    for (const auto& [receipt, summary] : cases) {
        EXPECT_EQ(receipt.summary(), summary);
    }
}

TEST(TovinTaskTest, UsageFoldsReplies) {
    TaskUsage usage("Claude", false);
    usage.add(
        ReplyUsage{.assistant = "", .onThisComputer = true, .read = 10, .wrote = 2, .seconds = 1});
    EXPECT_EQ(usage.assistant, "Claude");
    EXPECT_TRUE(usage.onThisComputer);
    usage.add(ReplyUsage{.assistant = "Local", .read = 5, .wrote = 1, .seconds = 0.5, .reused = 3});
    EXPECT_EQ(usage.cost, std::nullopt);
    usage.add(ReplyUsage{.read = 1, .cost = 0.002});
    EXPECT_DOUBLE_EQ(*usage.cost, 0.002);
    usage.add(ReplyUsage{.read = 1, .cost = 0.001});
    EXPECT_DOUBLE_EQ(*usage.cost, 0.003);
    EXPECT_EQ(usage.replies, 4);
    EXPECT_EQ(usage.read, 17);
    EXPECT_EQ(usage.reused, 3);
    EXPECT_EQ(usage.wrote, 3);
    EXPECT_EQ(usage.assistant, "Local");
    EXPECT_EQ(usage.last->cost, 0.001);
    EXPECT_EQ(decodeJson<TaskUsage>(encodeJson(usage)), usage);

    Json noReused = encodeJson(usage);
    noReused.erase("reused");
    EXPECT_THROW(decodeJson<TaskUsage>(noReused), DecodingError);
    Json noFiles = encodeJson(PrivacyReceipt{});
    noFiles.erase("files");
    EXPECT_THROW(decodeJson<PrivacyReceipt>(noFiles), DecodingError);
    EXPECT_THROW(decodeJsonText<TaskResult>(
                     R"({"id":"8D4E5E33-3E47-4B1A-9D2D-51C1A3F0E3A1","kind":"image","title":"x"})"),
                 DecodingError);
    EXPECT_EQ(decodeJsonText<TaskResult>(
                  R"({"id":"8D4E5E33-3E47-4B1A-9D2D-51C1A3F0E3A1","kind":"link","title":"x"})")
                  .location,
              std::nullopt);
}

}  // namespace
}  // namespace tovin
