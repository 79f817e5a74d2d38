#include "TovinApp/MemoryView/MemoryView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <mutex>

#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Memory/MemoryFacts.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

const Date kMemoryNow = *Date::parseIso8601("2027-03-10T09:00:00Z");

// Records what reaches the memory service.
class RecordingMemory final : public MemoryFacts {
  public:
    std::vector<MemoryItem> facts() override { return {}; }
    void remember(const MemoryItem& item) override {
        std::lock_guard lock(mutex_);
        written_.push_back(item.text);
    }
    void forget(const std::vector<Uuid>& ids) override {
        std::lock_guard lock(mutex_);
        forgotten_.insert(forgotten_.end(), ids.begin(), ids.end());
    }
    std::vector<std::string> written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> written_;
    std::vector<Uuid> forgotten_;
};

MemoryItem memoryFact(std::string text, const char* updated) {
    return MemoryItem{Uuid::random(), std::move(text), MemoryItem::Source::you,
                      *Date::parseIso8601(updated)};
}

struct MemoryFixture {
    MemoryFixture() {
        testing::qtTestApp();
        PrototypeStore::Services services;
        services.main = main;
        services.memory = memory;
        services.now = [] { return kMemoryNow; };
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store = std::make_unique<PrototypeStore>(std::vector<TovinTask>{}, std::vector<Routine>{},
                                                 std::move(services));
    }
    ~MemoryFixture() {
        view.reset();
        store.reset();
    }
    void open(std::vector<MemoryItem> facts) {
        store->setMemories(std::move(facts));
        view = std::make_unique<MemoryView>(
            *store, MemoryView::Services{.now = [] { return kMemoryNow; },
                                         .dates = text::DateText("en_US", "UTC"),
                                         .locale = "en_US"});
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const MemoryItem& item : store->memories()) {
            out.push_back(item.text);
        }
        return out;
    }
    std::vector<std::string> written() {
        store->settleRequests();
        return memory->written();
    }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<RecordingMemory> memory = std::make_shared<RecordingMemory>();
    std::unique_ptr<PrototypeStore> store;
    std::unique_ptr<MemoryView> view;
};

void memoryKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
}

TEST(MemoryViewTest, RowsEmptyStateAndSearch) {
    MemoryFixture fixture;
    fixture.open({});
    EXPECT_FALSE(fixture.view->overlay()->isHidden());
    EXPECT_EQ(fixture.view->overlayTitle()->text(), "Nothing Remembered Yet");
    // With nothing remembered, a search changes nothing of that.
    fixture.view->setSearch("tea");
    EXPECT_EQ(fixture.view->overlayTitle()->text(), "Nothing Remembered Yet");

    const MemoryItem tea = memoryFact("likes green tea", "2027-03-09T08:00:00Z");
    const MemoryItem rome = memoryFact("Lives in Rome", "2027-02-01T10:00:00Z");
    fixture.store->setMemories({tea, rome});
    EXPECT_EQ(fixture.view->shownIds(), std::vector<Uuid>{tea.id});
    EXPECT_TRUE(fixture.view->overlay()->isHidden());
    fixture.view->setSearch("TEA");
    EXPECT_EQ(fixture.view->shownIds(), std::vector<Uuid>{tea.id});
    fixture.view->setSearch("coffee");
    EXPECT_TRUE(fixture.view->shownIds().empty());
    EXPECT_FALSE(fixture.view->overlay()->isHidden());
    EXPECT_EQ(fixture.view->overlayTitle()->text(), "No Results for “coffee”");
    fixture.view->setSearch("");
    EXPECT_EQ(fixture.view->shownIds(), (std::vector<Uuid>{tea.id, rome.id}));
    EXPECT_EQ(fixture.view->row(tea.id)->dateLabel()->text(), "yesterday");
    EXPECT_EQ(fixture.view->row(tea.id)->field()->accessibleName(), "Memory");
}

TEST(MemoryViewTest, ForgetAndTheDeleteKeyForgetOnlyTheShownSelection) {
    MemoryFixture fixture;
    const std::vector<MemoryItem> facts = {memoryFact("likes tea", "2027-03-09T10:00:00Z"),
                                           memoryFact("lives in Rome", "2027-03-08T10:00:00Z"),
                                           memoryFact("tea at five", "2027-03-07T10:00:00Z"),
                                           memoryFact("has a cat", "2027-03-06T10:00:00Z"),
                                           memoryFact("drinks tea black", "2027-03-05T10:00:00Z")};
    fixture.open(facts);
    MemoryView& view = *fixture.view;

    // Three selected: "Forget" on one of them forgets the three.
    view.select({facts[0].id, facts[1].id, facts[2].id});
    view.forgetFrom(facts[1].id);
    EXPECT_EQ(fixture.texts(), (std::vector<std::string>{"has a cat", "drinks tea black"}));
    // On an unselected row only that row.
    fixture.store->setMemories(facts);
    view.select({facts[0].id, facts[1].id});
    view.forgetFrom(facts[3].id);
    EXPECT_EQ(fixture.texts().size(), 4U);
    EXPECT_EQ(view.selection(), (std::set<Uuid>{facts[0].id, facts[1].id}));

    // The Delete key while the list has the focus: the selected facts the search shows.
    view.setSearch("tea");
    EXPECT_EQ(view.selection(), std::set<Uuid>{facts[0].id});
    view.select({facts[0].id, facts[2].id});
    memoryKey(view.list(), Qt::Key_Delete);
    EXPECT_EQ(fixture.texts(), (std::vector<std::string>{"lives in Rome", "drinks tea black"}));
    // Nothing selected: nothing goes.
    view.select({});
    memoryKey(view.list(), Qt::Key_Delete);
    EXPECT_EQ(fixture.texts().size(), 2U);
}

TEST(MemoryViewTest, AnEditReachesTheServiceOnReturnFocusLossOrClosingAndOnlyWhenChanged) {
    MemoryFixture fixture;
    const MemoryItem tea = memoryFact("likes tea", "2027-03-09T10:00:00Z");
    const MemoryItem rome = memoryFact("lives in Rome", "2027-03-08T10:00:00Z");
    fixture.open({tea, rome});
    MemoryView& view = *fixture.view;
    fixture.view->resize(560, 480);
    fixture.view->show();

    // Typing changes the list at once, the service only on Return.
    QPlainTextEdit* field = view.row(tea.id)->field();
    field->setPlainText("likes green tea");
    EXPECT_EQ(fixture.texts().front(), "likes green tea");
    EXPECT_TRUE(fixture.written().empty());
    memoryKey(field, Qt::Key_Return);
    EXPECT_EQ(fixture.written(), std::vector<std::string>{"likes green tea"});
    EXPECT_EQ(field->toPlainText(), "likes green tea");
    // Return again with nothing changed writes nothing.
    memoryKey(field, Qt::Key_Return);
    EXPECT_EQ(fixture.written().size(), 1U);

    // A click elsewhere: the field loses the focus and the edit is kept.
    QPlainTextEdit* other = view.row(rome.id)->field();
    other->setPlainText("lives in Milan");
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(other, &out);
    EXPECT_EQ(fixture.written().back(), "lives in Milan");

    // Closing the window keeps an edit in progress; an edit typed back to what was stored
    // writes nothing.
    view.row(tea.id)->field()->setPlainText("likes black tea");
    view.row(rome.id)->field()->setPlainText("lives in Turin");
    view.row(rome.id)->field()->setPlainText("lives in Milan");
    fixture.view->hide();
    EXPECT_EQ(fixture.written(),
              (std::vector<std::string>{"likes green tea", "lives in Milan", "likes black tea"}));
}

TEST(MemoryViewTest, TheAddBarAndTheDraftFromTheTaskPage) {
    MemoryFixture fixture;
    fixture.store->setMemoryDraft("prefers window seats");
    fixture.open({});
    MemoryView& view = *fixture.view;
    // The draft arrives prefilled and is taken.
    EXPECT_EQ(view.addField()->text(), "prefers window seats");
    EXPECT_FALSE(fixture.store->memoryDraft());
    EXPECT_TRUE(view.addButton()->isEnabled());
    memoryKey(view.addField(), Qt::Key_Return);
    EXPECT_EQ(fixture.texts(), std::vector<std::string>{"prefers window seats"});
    EXPECT_TRUE(view.addField()->text().isEmpty());
    EXPECT_EQ(view.shownIds().size(), 1U);

    // Blanks: the button is off, Return adds nothing and empties the field.
    view.addField()->setText("   ");
    EXPECT_FALSE(view.addButton()->isEnabled());
    memoryKey(view.addField(), Qt::Key_Return);
    EXPECT_TRUE(view.addField()->text().isEmpty());
    EXPECT_EQ(fixture.texts().size(), 1U);

    // A draft sent while the window is open replaces what the field holds.
    view.addField()->setText("half typed");
    fixture.store->setMemoryDraft("allergic to peanuts");
    EXPECT_EQ(view.addField()->text(), "allergic to peanuts");
    EXPECT_FALSE(fixture.store->memoryDraft());
    view.addButton()->click();
    EXPECT_EQ(fixture.texts().front(), "allergic to peanuts");
}

}  // namespace
}  // namespace tovin
