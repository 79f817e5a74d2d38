#include "TovinUI/Input/CommandField.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextDocument>

#include "TovinUI/Input/MicIndicator.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TextSize.h"

namespace tovin {
namespace {

void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &event);
}

// The strip's Ctrl+O, or null.
QShortcut* attachShortcut(CommandField& field) {
    for (QShortcut* shortcut : field.findChildren<QShortcut*>()) {
        if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_O)) {
            return shortcut;
        }
    }
    return nullptr;
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
}

TEST(CommandFieldTest, ReturnAlwaysSubmitsAndCtrlOAttachesOnlyWithTheButton) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    int submits = 0;
    int attaches = 0;
    CommandField field("What should Tovin do?", MicState::off,
                       {.onSubmit = [&] { ++submits; }, .onAttach = [&] { ++attaches; }});
    field.show();
    settle();
    ASSERT_NE(field.attachButton(), nullptr);
    EXPECT_EQ(field.attachButton()->accessibleName(), "Attach Files");
    EXPECT_EQ(field.attachButton()->toolTip(), "Attach files or folders (Ctrl+O)");
    EXPECT_EQ(field.field()->accessibleName(), "Task");
    EXPECT_EQ(field.field()->placeholderText(), "What should Tovin do?");

    press(field.field(), Qt::Key_Return);
    EXPECT_EQ(submits, 1) << "a blank field still submits";
    field.setText("Book a table");
    press(field.field(), Qt::Key_Enter, Qt::KeypadModifier);
    press(field.field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(submits, 3);
    EXPECT_EQ(field.text(), "Book a table") << "the field never edits the text on Return";
    QShortcut* shortcut = attachShortcut(field);
    ASSERT_NE(shortcut, nullptr);
    emit shortcut->activated();
    EXPECT_EQ(attaches, 1);

    CommandField bare("", MicState::dictating, {.onSubmit = [] {}});
    bare.show();
    settle();
    EXPECT_EQ(bare.attachButton(), nullptr);
    EXPECT_EQ(attachShortcut(bare), nullptr);
    EXPECT_FALSE(bare.micControl()->hasAction());
    EXPECT_EQ(bare.mic(), MicState::dictating);
}

TEST(CommandFieldTest, GrowsToFourLinesThenScrollsAndStays640Wide) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    std::vector<int> changes;
    CommandField field("", MicState::off, {.onSubmit = [] {}});
    field.setOnTextChanged([&] { changes.push_back(1); });
    field.show();
    settle();
    const int oneLine = field.sizeHint().height();
    std::vector<int> heights;
    std::string text = "a";
    for (int lines = 2; lines <= 6; ++lines) {
        text += "\nline";
        field.setText(text);
        settle();
        heights.push_back(field.sizeHint().height());
        EXPECT_EQ(field.width(), 640);
    }
    EXPECT_GT(heights[0], oneLine);
    EXPECT_GT(heights[2], heights[1]) << "the fourth line still grows the strip";
    EXPECT_EQ(heights[3], heights[2]) << "a fifth line scrolls";
    EXPECT_EQ(heights[4], heights[2]);
    EXPECT_TRUE(changes.empty()) << "the caller's own text is not reported back";
    press(field.field(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(changes.size(), 1u);
}

// The bar's placeholder shows whole at every text size: it wraps, and the empty field is as high
// as its lines; typed text is measured as before.
TEST(CommandFieldTest, ThePlaceholderWrapsAtTheLargestTextSize) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    const std::string placeholder = "What should Tovin do? Type @ to add a file";
    for (const double scale : TextSize::steps) {
        SCOPED_TRACE(scale);
        TextSize::shared().setScale(scale);
        CommandField field(placeholder, MicState::off, {.onSubmit = [] {}});
        field.show();
        settle();
        QPlainTextEdit* edit = field.field();
        const int margin = static_cast<int>(edit->document()->documentMargin());
        const QRect needed = edit->fontMetrics().boundingRect(
            QRect(0, 0, edit->viewport()->width() - margin, 1 << 20),
            Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(placeholder));
        EXPECT_GE(edit->viewport()->height(), needed.height() + margin)
            << "the placeholder needs " << needed.height() << " of " << edit->viewport()->height();
    }
    TextSize::shared().setScale(1.0);
}

TEST(CommandFieldTest, TheFieldTakesTheFocusEachTimeItComesOnScreen) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    QWidget window;
    auto* other = new QPlainTextEdit(&window);
    auto* field = new CommandField("", MicState::off, {.onSubmit = [] {}}, &window);
    field->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    settle();
    EXPECT_TRUE(field->field()->hasFocus());
    other->setFocus();
    field->hide();
    field->show();
    settle();
    EXPECT_TRUE(field->field()->hasFocus());
}

}  // namespace
}  // namespace tovin
