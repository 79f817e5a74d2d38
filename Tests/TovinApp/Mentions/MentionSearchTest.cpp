#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Support/ManualExecutor.h"
#include "TovinApp/Mentions/MentionSearch.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;

// A query whose results and notifications the test writes.
class ScriptedQuery final : public FileQuery {
  public:
    explicit ScriptedQuery(Spec spec) : spec(std::move(spec)) {}

    void start(Events given) override {
        events = std::move(given);
        started = true;
    }
    void stop() override { stopped = true; }
    void freeze() override { ++freezes; }
    void thaw() override { ++thaws; }
    std::size_t count() const override { return items.size(); }
    std::optional<Item> item(std::size_t index) const override {
        ++reads;
        return index < items.size() ? std::optional(items[index]) : std::nullopt;
    }

    void progress() { events.progress(); }
    void finish() { events.finish(); }

    Spec spec;
    Events events;
    std::vector<Item> items;
    bool started = false;
    bool stopped = false;
    int freezes = 0;
    int thaws = 0;
    mutable std::size_t reads = 0;
};

FileQuery::Item named(const std::string& path, double changed = 0) {
    return FileQuery::Item{path, Date(changed), std::nullopt};
}

Url fileUrl(const std::string& path) {
    return Url::fromFilePath(path);
}

class MentionSearchTest : public ::testing::Test {
  protected:
    MentionSearchTest()
        : search_(
              executor_,
              [this](const FileQuery::Spec& spec) {
                  auto query = std::make_shared<ScriptedQuery>(spec);
                  queries_.push_back(query);
                  return std::unique_ptr<FileQuery>(new Forward(query));
              },
              "/home/marta", [] { return Date(1'000'000); }) {
        token_ =
            search_.observe([this](MentionSearch::Change change) { changes_.push_back(change); });
    }

    // The search owns its query; the test keeps a look at it through this forwarder.
    class Forward final : public FileQuery {
      public:
        explicit Forward(std::shared_ptr<ScriptedQuery> query) : query_(std::move(query)) {}
        void start(Events events) override { query_->start(std::move(events)); }
        void stop() override { query_->stop(); }
        void freeze() override { query_->freeze(); }
        void thaw() override { query_->thaw(); }
        std::size_t count() const override { return query_->count(); }
        std::optional<Item> item(std::size_t index) const override { return query_->item(index); }

      private:
        std::shared_ptr<ScriptedQuery> query_;
    };

    ScriptedQuery& query() { return *queries_.back(); }

    // Types the text's mention, as the field does on every change.
    void type(const std::string& text) { search_.search(MentionSearch::mention(text)); }

    std::shared_ptr<test::ManualExecutor> executor_ = std::make_shared<test::ManualExecutor>();
    std::vector<std::shared_ptr<ScriptedQuery>> queries_;
    std::vector<MentionSearch::Change> changes_;
    MentionSearch search_;
    ObserverList<MentionSearch::Change>::Token token_;
};

TEST_F(MentionSearchTest, TypingQuicklyStartsOneQueryForTheLastTermAfterTheDebounce) {
    type("Send @");
    EXPECT_EQ(search_.phase(), MentionPhase::searching(""));
    for (const char* text : {"Send @r", "Send @re", "Send @rep"}) {
        executor_->advance(30ms);
        type(text);
    }
    EXPECT_EQ(search_.phase(), MentionPhase::searching(""));
    executor_->advance(89ms);
    EXPECT_TRUE(queries_.empty());
    executor_->advance(1ms);
    ASSERT_EQ(queries_.size(), 1u);
    EXPECT_EQ(query().spec.match, FileQuery::Match::nameContains);
    EXPECT_EQ(query().spec.term, "rep");
    EXPECT_EQ(query().spec.scope, "/home/marta");
    EXPECT_EQ(query().spec.batching, 50ms);
    EXPECT_TRUE(query().started);
    EXPECT_EQ(search_.phase(), MentionPhase::searching("rep"));
}

TEST_F(MentionSearchTest, AnEmptyTermAsksForTheFilesOfThePastWeekNewestFirst) {
    type("@");
    executor_->advance(90ms);
    ASSERT_EQ(queries_.size(), 1u);
    EXPECT_EQ(query().spec.match, FileQuery::Match::lastUsedSince);
    EXPECT_EQ(query().spec.since, Date(1'000'000 - 604'800));
    EXPECT_TRUE(query().spec.newestFirst);

    // Dated by last use; the order of equal scores is the date's.
    query().items = {{"/home/marta/old.txt", Date(5), Date(10)},
                     {"/home/marta/new.txt", Date(1), Date(30)},
                     {"/home/marta/undated.txt", Date(50), std::nullopt}};
    query().finish();
    EXPECT_EQ(search_.results(),
              (std::vector<Url>{fileUrl("/home/marta/new.txt"), fileUrl("/home/marta/old.txt"),
                                fileUrl("/home/marta/undated.txt")}));
}

TEST_F(MentionSearchTest, BatchesShowMatchesBeforeTheFinishAndNothingFoundEndsEmpty) {
    type("@rep");
    executor_->advance(90ms);
    query().progress();
    EXPECT_EQ(search_.phase(), MentionPhase::searching("rep"));
    query().items = {named("/home/marta/Report.pdf", 2), named("/home/marta/prepare.txt", 3)};
    query().progress();
    EXPECT_EQ(search_.phase(), MentionPhase::done());
    EXPECT_EQ(search_.results(), (std::vector<Url>{fileUrl("/home/marta/Report.pdf"),
                                                   fileUrl("/home/marta/prepare.txt")}));
    EXPECT_EQ(query().freezes, 2);
    EXPECT_EQ(query().thaws, 2);
    query().finish();
    EXPECT_TRUE(query().stopped);
    EXPECT_EQ(search_.phase(), MentionPhase::done());
    // A late notification of a stopped query changes nothing.
    query().items.clear();
    query().finish();
    EXPECT_EQ(search_.results().size(), 2u);

    // A new term keeps the old matches until its query starts, then finds nothing.
    type("@zzz");
    EXPECT_EQ(search_.phase(), MentionPhase::done());
    EXPECT_EQ(search_.results().size(), 2u);
    executor_->advance(90ms);
    EXPECT_EQ(search_.phase(), MentionPhase::searching("zzz"));
    query().finish();
    EXPECT_EQ(search_.phase(), MentionPhase::empty("zzz"));
    EXPECT_TRUE(search_.results().empty());
}

TEST_F(MentionSearchTest, ExcludedFilesAreNeverOfferedAndOnlyFourHundredResultsAreRead) {
    search_.setExcluded({fileUrl("/home/marta/rep.txt")});
    type("@rep");
    executor_->advance(90ms);
    query().items.push_back(named("/home/marta/rep.txt", 9));
    for (int i = 0; i < 399; ++i) {
        query().items.push_back(named("/home/marta/notes " + std::to_string(i) + " rep.md", i));
    }
    // Past the 400th: never looked at, however good a match.
    query().items.push_back(named("/home/marta/rep.pdf", 1000));
    query().finish();
    EXPECT_EQ(query().reads, 400u);
    ASSERT_EQ(search_.results().size(), 6u);
    EXPECT_EQ(search_.results()[0], fileUrl("/home/marta/notes 398 rep.md"));
    EXPECT_EQ(std::count(search_.results().begin(), search_.results().end(),
                         fileUrl("/home/marta/rep.txt")),
              0);
}

TEST_F(MentionSearchTest, TheHighlightWrapsAndIsResetOnlyByNewResults) {
    EXPECT_EQ(search_.selectedURL(), std::nullopt);
    search_.moveSelection(1);
    EXPECT_EQ(search_.selected(), 0);

    type("@a");
    executor_->advance(90ms);
    query().items = {named("/h/a1", 3), named("/h/a2", 2), named("/h/a3", 1)};
    query().progress();
    search_.moveSelection(-1);
    EXPECT_EQ(search_.selected(), 2);
    EXPECT_EQ(search_.selectedURL(), fileUrl("/h/a3"));
    search_.moveSelection(1);
    EXPECT_EQ(search_.selected(), 0);
    search_.moveSelection(1);
    EXPECT_EQ(search_.selected(), 1);

    query().progress();  // the same list: the highlight stays
    EXPECT_EQ(search_.selected(), 1);
    query().items.push_back(named("/h/a0", 9));
    query().progress();
    EXPECT_EQ(search_.selected(), 0);
    EXPECT_EQ(search_.selectedURL(), fileUrl("/h/a0"));
}

TEST_F(MentionSearchTest, EndingTheSearchStopsTheQueryAndNotifiesOnlyRealChanges) {
    search_.search(std::nullopt);
    EXPECT_TRUE(changes_.empty());

    type("@a");
    executor_->advance(90ms);
    query().items = {named("/h/a1")};
    query().progress();
    changes_.clear();
    type("Hello");
    EXPECT_TRUE(query().stopped);
    EXPECT_TRUE(search_.results().empty());
    EXPECT_EQ(search_.phase(), MentionPhase::idle());
    EXPECT_EQ(changes_, (std::vector<MentionSearch::Change>{MentionSearch::Change::results,
                                                            MentionSearch::Change::phase}));

    // A start still waiting is cancelled too.
    type("@b");
    search_.search(std::nullopt);
    executor_->advance(1s);
    EXPECT_EQ(queries_.size(), 1u);
}

TEST(MentionSearchLifeTest, ADelayedStartOrALateBatchAfterTheSearchIsGoneDoesNothing) {
    auto executor = std::make_shared<test::ManualExecutor>();
    FileQuery::Events events;
    int made = 0;
    struct Held final : FileQuery {
        explicit Held(FileQuery::Events& out) : out(out) {}
        void start(Events given) override { out = std::move(given); }
        void stop() override {}
        void freeze() override {}
        void thaw() override {}
        std::size_t count() const override { return 0; }
        std::optional<Item> item(std::size_t) const override { return std::nullopt; }
        FileQuery::Events& out;
    };
    auto queries = [&](const FileQuery::Spec&) {
        ++made;
        return std::unique_ptr<FileQuery>(new Held(events));
    };
    {
        MentionSearch search(executor, queries, "/h");
        search.search("a");
        executor->advance(90ms);
        search.search("ab");
    }
    executor->advance(1s);
    EXPECT_EQ(made, 1);
    events.progress();
    events.finish();
}

}  // namespace
}  // namespace tovin
