#include "TovinUI/Conversation/Composer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <memory>

#include "TovinUI/Input/MicIndicator.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

struct ComposerFixture {
    explicit ComposerFixture(bool stoppable, bool attaching = false, QWidget* accessory = nullptr) {
        testing::qtTestApp();
        testing::useFixedAppearance();
        Composer::Actions actions;
        actions.onSend = [this] { ++sent; };
        if (stoppable) {
            actions.onStop = [this] { ++stopped; };
        }
        if (attaching) {
            actions.onAttach = [this] { ++attached; };
        }
        composer = std::make_unique<Composer>("Message Tovin", MicState::off, std::move(actions),
                                              nullptr, accessory);
        composer->resize(1000, composer->sizeHint().height());
        composer->show();
        QApplication::processEvents();
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(composer->field(), &down);
    }

    bool showsSend() const { return !composer->sendButton()->isHidden(); }
    bool showsStop() const { return !composer->stopButton()->isHidden(); }

    std::unique_ptr<Composer> composer;
    int sent = 0;
    int stopped = 0;
    int attached = 0;
};

TEST(ComposerTest, BlankTextCannotBeSentAndShowsStopWhenTheTaskCanStop) {
    for (const bool stoppable : {false, true}) {
        ComposerFixture fixture(stoppable);
        fixture.composer->setText(" \n\t \n ");
        EXPECT_FALSE(fixture.composer->canSend());
        EXPECT_FALSE(fixture.composer->sendButton()->isEnabled());
        EXPECT_DOUBLE_EQ(fixture.composer->sendOpacity(), 0.25);
        fixture.press(Qt::Key_Return);
        fixture.press(Qt::Key_Return, Qt::ControlModifier);
        fixture.composer->sendButton()->click();
        EXPECT_EQ(fixture.sent, 0);
        EXPECT_EQ(fixture.composer->text(), " \n\t \n ") << "the composer never edits the text";
        EXPECT_EQ(fixture.showsStop(), stoppable);
        EXPECT_EQ(fixture.showsSend(), !stoppable);
        if (stoppable) {
            EXPECT_TRUE(fixture.composer->stopButton()->isEnabled());
            fixture.composer->stopButton()->click();
            EXPECT_EQ(fixture.stopped, 1);
        }
    }
}

TEST(ComposerTest, TheFirstLetterSwapsStopForSendAndBack) {
    ComposerFixture fixture(true);
    EXPECT_TRUE(fixture.showsStop());
    fixture.composer->field()->insertPlainText(QStringLiteral("a"));
    EXPECT_TRUE(fixture.showsSend());
    EXPECT_FALSE(fixture.showsStop());
    EXPECT_TRUE(fixture.composer->sendButton()->isEnabled());
    EXPECT_DOUBLE_EQ(fixture.composer->sendOpacity(), 1.0);
    fixture.composer->field()->textCursor().deletePreviousChar();
    EXPECT_TRUE(fixture.showsStop());
    EXPECT_FALSE(fixture.showsSend());
}

TEST(ComposerTest, ReturnAndCtrlReturnSendAWordWithBlanksOnceAndLeaveTheText) {
    ComposerFixture fixture(true);
    int changes = 0;
    fixture.composer->setOnTextChanged([&] { ++changes; });
    fixture.composer->setText("  word  ");
    EXPECT_EQ(changes, 1);
    fixture.press(Qt::Key_Return);
    EXPECT_EQ(fixture.sent, 1);
    fixture.press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(fixture.sent, 2);
    fixture.press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(fixture.sent, 3);
    EXPECT_EQ(fixture.composer->text(), "  word  ");
    EXPECT_EQ(changes, 1);

    // Shift+Return is a line break, not a send.
    fixture.composer->field()->moveCursor(QTextCursor::End);
    fixture.press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(fixture.sent, 3);
    EXPECT_EQ(fixture.composer->text(), "  word  \n");
}

TEST(ComposerTest, OnlyTheTwoRowComposerShowsAttachAndTheAccessory) {
    testing::qtTestApp();
    {
        auto* accessory = new QLabel(QStringLiteral("Works with"));
        ComposerFixture compact(false, false, accessory);
        EXPECT_TRUE(compact.composer->compact());
        EXPECT_EQ(compact.composer->attachButton(), nullptr);
        EXPECT_FALSE(accessory->isVisibleTo(compact.composer.get()));
    }
    auto* accessory = new QLabel(QStringLiteral("Works with"));
    ComposerFixture rows(false, true, accessory);
    EXPECT_FALSE(rows.composer->compact());
    ASSERT_NE(rows.composer->attachButton(), nullptr);
    EXPECT_TRUE(accessory->isVisibleTo(rows.composer.get()));
    EXPECT_EQ(rows.composer->attachButton()->accessibleName(), "Attach Files");
    EXPECT_EQ(rows.composer->attachButton()->toolTip(), "Attach files");
    rows.composer->attachButton()->click();
    EXPECT_EQ(rows.attached, 1);
    // The accessory and the attach button lead the second row, below the field.
    EXPECT_GT(accessory->mapTo(rows.composer.get(), QPoint()).y(),
              rows.composer->field()->mapTo(rows.composer.get(), QPoint()).y());
    EXPECT_LT(accessory->x(), rows.composer->attachButton()->x());
    EXPECT_LT(rows.composer->attachButton()->x(), rows.composer->micControl()->x());
    EXPECT_EQ(rows.composer->sendButton()->toolTip(), "Send (Ctrl+Return)");
}

TEST(ComposerTest, TheFieldGrowsToEightLinesThenScrolls) {
    ComposerFixture fixture(false);
    QPlainTextEdit* field = fixture.composer->field();
    const auto heightFor = [&](int lines) {
        std::string text = "line";
        for (int i = 1; i < lines; ++i) {
            text += "\nline";
        }
        fixture.composer->setText(text);
        QApplication::processEvents();
        return field->height();
    };
    const int one = heightFor(1);
    EXPECT_GE(one, 28);
    EXPECT_GT(heightFor(2), one);
    const int eight = heightFor(8);
    EXPECT_GT(eight, heightFor(7));
    EXPECT_EQ(heightFor(9), eight);
    EXPECT_GT(field->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(heightFor(1), one);
}

TEST(ComposerTest, TheCardIs820WideAndCentredInAWideWindow) {
    ComposerFixture fixture(false, true);
    fixture.composer->resize(1000, fixture.composer->sizeHint().height());
    QApplication::processEvents();
    const QRect card = fixture.composer->card()->geometry();
    EXPECT_EQ(card.width(), 820);
    EXPECT_EQ(card.left(), (1000 - 820) / 2);
    EXPECT_EQ(card.bottom(), fixture.composer->height() - 1 - 16);

    // In a narrow window the card keeps 24 points on each side.
    fixture.composer->resize(600, fixture.composer->sizeHint().height());
    QApplication::processEvents();
    EXPECT_EQ(fixture.composer->card()->geometry(), QRect(24, 8, 552, card.height()));
}

TEST(ComposerTest, TheMicrophoneShowsTheCallersStateAndDictationWritesThroughTheHandle) {
    ComposerFixture fixture(false);
    EXPECT_FALSE(fixture.composer->micControl()->hasAction());
    fixture.composer->setMic(MicState::dictating);
    EXPECT_EQ(fixture.composer->micControl()->indicator()->state(), MicState::dictating);

    std::shared_ptr<FieldText> handle = fixture.composer->sharedText();
    handle->setText("spoken words");
    EXPECT_EQ(fixture.composer->text(), "spoken words");
    EXPECT_EQ(handle->text(), "spoken words");
    fixture.composer.reset();
    handle->setText("after the page closed");
    EXPECT_EQ(handle->text(), "");
}

}  // namespace
}  // namespace tovin
