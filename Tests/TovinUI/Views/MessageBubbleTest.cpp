#include <gtest/gtest.h>

#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QToolButton>

#include <memory>

#include "Support/ManualExecutor.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinUI/Conversation/FadeIn.h"
#include "TovinUI/Conversation/MessageBubble.h"
#include "TovinUI/Conversation/TovinAvatar.h"
#include "TovinUI/CopyButton.h"
#include "TovinUI/Markdown/CodeBlockView.h"
#include "TovinUI/Markdown/LinkText.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/ViewTime.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;

class ConversationViewsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::qtTestApp();
        appearance_ = testing::useFixedAppearance();
        setViewTime(executor_, clock_);
    }
    void TearDown() override { setViewTime(nullptr, nullptr); }

    void advance(Clock::Duration duration) {
        clock_->advance(duration);
        executor_->advance(duration);
    }

    static void hover(QWidget* widget, bool on) {
        if (on) {
            QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
            QApplication::sendEvent(widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(widget, &leave);
        }
    }

    std::shared_ptr<FixedAppearance> appearance_;
    std::shared_ptr<test::ManualExecutor> executor_ = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(ConversationViewsTest, ThePersonsMarksStayLiteralTheAssistantsAreFormatted) {
    const std::string text = "**bold** and `code`";
    MessageBubble person(text, MessageBubble::Sender::person);
    EXPECT_EQ(person.markdown(), nullptr);
    const auto* words = person.bubble()->findChild<LinkText*>();
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->runs(), (InlineText{InlineRun{text}}));

    MessageBubble assistant(text, MessageBubble::Sender::assistant);
    ASSERT_NE(assistant.markdown(), nullptr);
    const auto* formatted = dynamic_cast<LinkText*>(assistant.markdown()->blockWidget(0));
    ASSERT_NE(formatted, nullptr);
    EXPECT_EQ(InlineMarkdown::plainText(formatted->runs()), "bold and code");
}

TEST_F(ConversationViewsTest, TheBarShowsOnHoverOrAfterACopyButNeverWhileStreaming) {
    MessageBubble bubble("Hello", MessageBubble::Sender::assistant, false, false,
                         MarkdownView::notStreaming, Date::now());
    EXPECT_FALSE(bubble.barShown());
    hover(&bubble, true);
    EXPECT_TRUE(bubble.barShown());
    bubble.copy();
    hover(&bubble, false);
    EXPECT_TRUE(bubble.barShown()) << "the bar stays while it says Copied";
    advance(1500ms);
    EXPECT_FALSE(bubble.barShown());

    bubble.setText("Hello again", true, 0);
    hover(&bubble, true);
    bubble.copy();
    EXPECT_FALSE(bubble.barShown());
    bubble.setText("Hello again.", false, MarkdownView::notStreaming);
    EXPECT_TRUE(bubble.barShown());
}

TEST_F(ConversationViewsTest, CopyingPutsTheSourceOnTheClipboard) {
    MessageBubble bubble("Use **this**", MessageBubble::Sender::assistant);
    bubble.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Use **this**"));
    EXPECT_TRUE(bubble.copied());
}

TEST_F(ConversationViewsTest, TheFirstOfTwoTurnBacksEndsCopied) {
    MessageBubble bubble("Hello", MessageBubble::Sender::assistant);
    bubble.copy();
    advance(1000ms);
    bubble.copy();
    advance(500ms);
    EXPECT_FALSE(bubble.copied());

    CodeBlockView block("sh", "ls -l");
    block.copyButton()->copy();
    EXPECT_EQ(block.copyButton()->text(), QStringLiteral("Copied"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ls -l"));
    advance(1500ms);
    EXPECT_EQ(block.copyButton()->text(), QStringLiteral("Copy"));
}

TEST_F(ConversationViewsTest, TheBarSitsUnderTheBubbleNeverOverItsText) {
    for (const auto sender : {MessageBubble::Sender::assistant, MessageBubble::Sender::person}) {
        MessageBubble bubble(
            "I saved the **September bill** (48.20 €) in Accounting.", sender, false, false,
            MarkdownView::notStreaming, Date::now(), [] {}, [] {});
        bubble.resize(720, 200);
        bubble.show();
        QApplication::processEvents();
        hover(&bubble, true);
        ASSERT_TRUE(bubble.barShown());
        const QRect bar = bubble.bar()->geometry();
        EXPECT_FALSE(bar.intersects(bubble.bubble()->geometry()));
        // Whole, at the bubble's trailing edge.
        EXPECT_TRUE(bubble.rect().contains(bar));
        EXPECT_EQ(bar.right(), bubble.bubble()->geometry().right());
    }
}

TEST_F(ConversationViewsTest, AccessibilityLabels) {
    using Sender = MessageBubble::Sender;
    EXPECT_EQ(MessageBubble::accessibilityLabel("Hi", Sender::person, false), "You: Hi");
    EXPECT_EQ(MessageBubble::accessibilityLabel("Hi", Sender::person, true), "You: Hi");
    EXPECT_EQ(MessageBubble::accessibilityLabel("Hi", Sender::assistant, true),
              "Didn\u2019t work: Hi");
    EXPECT_EQ(MessageBubble::accessibilityLabel("Hi", Sender::assistant, false), "Hi");
}

TEST_F(ConversationViewsTest, WithoutEditAndRetryTheBarHoldsTheDateAndCopy) {
    MessageBubble bubble("Hi", MessageBubble::Sender::person, true, false,
                         MarkdownView::notStreaming, Date::now());
    EXPECT_NE(bubble.failedMark(), nullptr);
    EXPECT_EQ(bubble.bar()->findChildren<QToolButton*>().size(), 1);
    EXPECT_EQ(
        bubble.accessibilityActions(),
        (QStringList{QStringLiteral("Copy"), QStringLiteral("Edit"), QStringLiteral("Try Again")}));
    bubble.performAccessibilityAction(QStringLiteral("Edit"));
    bubble.performAccessibilityAction(QStringLiteral("Try Again"));

    int edits = 0;
    int retries = 0;
    MessageBubble actionable(
        "Hi", MessageBubble::Sender::person, false, false, MarkdownView::notStreaming, std::nullopt,
        [&] { ++edits; }, [&] { ++retries; });
    EXPECT_EQ(actionable.bar()->findChildren<QToolButton*>().size(), 3);
    actionable.performAccessibilityAction(QStringLiteral("Edit"));
    actionable.performAccessibilityAction(QStringLiteral("Try Again"));
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(retries, 1);
}

TEST_F(ConversationViewsTest, AFadeInGoesFromNothingToFullOnce) {
    QWidget view;
    FadeIn* fade = FadeIn::fadeIn(&view);
    EXPECT_DOUBLE_EQ(fade->currentOpacity(), 0);
    view.show();
    EXPECT_DOUBLE_EQ(fade->currentOpacity(), 0);
    advance(110ms);
    EXPECT_GT(fade->currentOpacity(), 0.5);
    EXPECT_LT(fade->currentOpacity(), 1);
    advance(200ms);
    EXPECT_DOUBLE_EQ(fade->currentOpacity(), 1);
    view.hide();
    view.show();
    EXPECT_DOUBLE_EQ(fade->currentOpacity(), 1);
}

TEST_F(ConversationViewsTest, NoFadeWhenSwitchedOffUpTheChainOrUnderReducedMotion) {
    QWidget page;
    FadeIn::setFadesIn(&page, false);
    auto* message = new QWidget(&page);
    FadeIn* off = FadeIn::fadeIn(message);
    page.show();
    EXPECT_DOUBLE_EQ(off->currentOpacity(), 1);
    EXPECT_EQ(message->graphicsEffect(), nullptr);

    appearance_->set(Appearance{false, true, false});
    QWidget still;
    FadeIn* reduced = FadeIn::fadeIn(&still);
    still.show();
    EXPECT_DOUBLE_EQ(reduced->currentOpacity(), 1);
    EXPECT_EQ(executor_->delayedCount(), 0u);
}

TEST_F(ConversationViewsTest, TheAvatarPulsesOnlyWhileWorkingWithMotion) {
    EXPECT_DOUBLE_EQ(TovinAvatar::opacity(0s, true, false), 1);
    EXPECT_NEAR(TovinAvatar::opacity(900ms, true, false), 0.6, 1e-9);
    EXPECT_NEAR(TovinAvatar::opacity(1800ms, true, false), 1, 1e-9);
    for (const auto elapsed : {0ms, 450ms, 900ms, 1350ms}) {
        EXPECT_DOUBLE_EQ(TovinAvatar::opacity(elapsed, false, false), 1);
        EXPECT_DOUBLE_EQ(TovinAvatar::opacity(elapsed, true, true), 1);
    }

    TovinAvatar avatar(28, true);
    avatar.show();
    advance(900ms);
    EXPECT_NEAR(avatar.currentOpacity(), 0.6, 0.05);
    avatar.setWorking(false);
    advance(450ms);
    EXPECT_DOUBLE_EQ(avatar.currentOpacity(), 1);
}

}  // namespace
}  // namespace tovin
