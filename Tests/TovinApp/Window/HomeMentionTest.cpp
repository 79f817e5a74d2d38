// The home page's "@" mention: the list over the composer and the keys that drive it.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPlainTextEdit>

#include "Support/ManualExecutor.h"
#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/HomePage.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/Input/MentionList.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;

// Finds the same two files for any name.
class TwoFiles final : public FileQuery {
  public:
    void start(Events events) override { events_ = std::move(events); }
    void stop() override {}
    void freeze() override {}
    void thaw() override {}
    std::size_t count() const override { return items_.size(); }
    std::optional<Item> item(std::size_t index) const override { return items_.at(index); }
    void finish() { events_.finish(); }

  private:
    Events events_;
    std::vector<Item> items_{{"/home/marta/Report.pdf", Date(2), std::nullopt},
                             {"/home/marta/prepare.txt", Date(1), std::nullopt}};
};

void press(QWidget* field, Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &event);
}

TEST(HomeMentionTest, TypedMentionsOfferFilesThatKeysPickAttachOrDismiss) {
    testing::qtTestApp();
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    const auto store = SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
    HomeDraft draft;
    HomePage page(*store, draft);
    auto executor = std::make_shared<test::ManualExecutor>();
    TwoFiles* query = nullptr;
    page.setMentions(std::make_unique<MentionSearch>(
        executor,
        [&query](const FileQuery::Spec&) {
            auto made = std::make_unique<TwoFiles>();
            query = made.get();
            return made;
        },
        "/home/marta"));
    Composer& composer = *page.composer();
    QWidget* field = composer.field();
    MentionList& list = *page.mentionList();

    composer.setText("Summarise @rep");
    EXPECT_TRUE(list.isVisibleTo(&page));
    EXPECT_EQ(page.mentions()->phase(), MentionPhase::searching("rep"));
    executor->advance(MentionSearch::debounce);
    ASSERT_NE(query, nullptr);
    query->finish();
    ASSERT_EQ(list.results().size(), 2u);
    EXPECT_EQ(list.highlighted(), 0);

    press(field, Qt::Key_Up);
    EXPECT_EQ(list.highlighted(), 1);
    press(field, Qt::Key_Return);
    EXPECT_EQ(composer.text(), "Summarise ");
    EXPECT_EQ(draft.attachments, std::vector<Url>{Url::fromFilePath("/home/marta/prepare.txt")});
    EXPECT_FALSE(list.isVisibleTo(&page));
    EXPECT_EQ(page.mentions()->phase(), MentionPhase::idle());

    // The attached file is not offered again.
    composer.setText("Summarise @re");
    executor->advance(MentionSearch::debounce);
    query->finish();
    EXPECT_EQ(list.results(), std::vector<Url>{Url::fromFilePath("/home/marta/Report.pdf")});
    press(field, Qt::Key_Escape);
    EXPECT_EQ(composer.text(), "Summarise ");
    EXPECT_EQ(draft.attachments.size(), 1u);

    // Nothing highlighted yet: Tab is swallowed, and the text stays.
    composer.setText("Summarise @x");
    press(field, Qt::Key_Tab);
    EXPECT_EQ(composer.text(), "Summarise @x");
}

}  // namespace
}  // namespace tovin
