#include "TovinApp/Walkthrough/Walkthrough.h"

#include <gtest/gtest.h>

#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

// The quick-entry bar as the walkthrough sees it: submitting starts the trimmed text through the
// store, then clears and hides the bar.
class WalkthroughFakeBar final : public WalkthroughBar {
  public:
    explicit WalkthroughFakeBar(PrototypeStore* store) : store_(store) {}
    void show() override { shown = true; }
    std::string text() const override { return text_; }
    void setText(std::string text) override {
        text_ = std::move(text);
        ++edits;
    }
    void submit() override {
        submittedText = text_;
        const std::string request = text::trimWhitespaceAndNewlines(text_);
        if (store_ != nullptr && !request.empty()) {
            store_->start(request);
        }
        text_.clear();
        shown = false;
    }
    void hide() override { shown = false; }
    MicState mic() const override { return MicState::off; }
    void setMic(MicState) override {}

    bool shown = false;
    int edits = 0;
    std::optional<std::string> submittedText;

  private:
    PrototypeStore* store_;
    std::string text_;
};

struct WalkthroughFixture {
    WalkthroughFixture() {
        PrototypeStore::Services services;
        services.main = main;
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store = std::make_unique<PrototypeStore>(
            PrototypeStore::sampleTasks(), PrototypeStore::sampleRoutines(), std::move(services));
    }
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::unique_ptr<PrototypeStore> store;
};

TEST(WalkthroughTest, TypesSendsAnswersMakesARoutineAndApprovesTheWaitingTask) {
    WalkthroughFixture fixture;
    PrototypeStore& store = *fixture.store;
    std::optional<Uuid> waiting;
    for (const TaskEntry& task : store.tasks()) {
        if (task.state == TaskState::needsYou && !waiting) {
            waiting = task.id();
        }
    }
    ASSERT_TRUE(waiting);
    auto bar = std::make_shared<WalkthroughFakeBar>(&store);
    bool finished = false;
    Walkthrough::run(store, bar, fixture.main, [&] { finished = true; });

    fixture.main->advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(bar->shown);
    fixture.main->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(bar->shown);
    EXPECT_EQ(bar->text(), "D");
    // One letter every 45 ms: 59 letters, the last at 2 s + 58 × 45 ms.
    fixture.main->advance(std::chrono::milliseconds(58 * 45 - 1));
    EXPECT_EQ(bar->edits, 58);
    fixture.main->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(bar->text(), Walkthrough::request);
    EXPECT_EQ(bar->edits, 59);
    // Its own pause after the last letter, then a second, then the request goes.
    fixture.main->advance(std::chrono::milliseconds(45 + 999));
    EXPECT_FALSE(bar->submittedText);
    fixture.main->advance(std::chrono::milliseconds(1));
    ASSERT_EQ(bar->submittedText, std::string(Walkthrough::request));
    const std::optional<Uuid> followed = store.selectedTaskID();
    ASSERT_TRUE(followed);

    for (int i = 0; i < 3000 && !finished; ++i) {
        fixture.main->advance(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(store.task(*followed)->state, TaskState::done);
    ASSERT_FALSE(store.routines().empty());
    EXPECT_EQ(store.routines().back().request, Walkthrough::request);
    EXPECT_EQ(store.routines().back().schedule, Schedule::monthly);
    const TovinTask approved = *store.task(*waiting);
    EXPECT_EQ(approved.status, "Reply sent");
    ASSERT_FALSE(approved.steps.empty());
    EXPECT_EQ(approved.steps.back().text, "Approved · sent");
    EXPECT_EQ(store.selection(), SidebarItem::task(*waiting));
}

TEST(WalkthroughTest, EndsAfterSendingWhenNoTaskIsSelected) {
    WalkthroughFixture fixture;
    auto bar = std::make_shared<WalkthroughFakeBar>(nullptr);  // sends nothing anywhere
    bool finished = false;
    const std::size_t routines = fixture.store->routines().size();
    Walkthrough::run(*fixture.store, bar, fixture.main, [&] { finished = true; });
    fixture.main->advance(std::chrono::milliseconds(2000 + 59 * 45 + 1000));
    EXPECT_TRUE(bar->submittedText);
    EXPECT_TRUE(finished);
    fixture.main->advance(std::chrono::minutes(5));
    EXPECT_EQ(fixture.store->routines().size(), routines);
}

}  // namespace
}  // namespace tovin
