#include <gtest/gtest.h>

#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "TovinUI/MeasuredLabel.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/WrappedLabel.h"

namespace tovin {
namespace {

// The kept answers are Qt's own: after each change that moves the text's lines, the label
// answers what a plain label with the same settings answers, at every width asked before.
TEST(MeasuredLabelTest, AnswersAsQtsLabelAfterEveryChange) {
    testing::qtTestApp();
    MeasuredLabel measured;
    QLabel plain;
    const std::vector<int> widths{40, 120, 300};
    const auto compare = [&](const std::string& step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(measured.sizeHint(), plain.sizeHint());
        EXPECT_EQ(measured.minimumSizeHint(), plain.minimumSizeHint());
        for (const int width : widths) {
            EXPECT_EQ(measured.heightForWidth(width), plain.heightForWidth(width)) << width;
        }
    };
    const auto both = [&](const std::function<void(QLabel&)>& change) {
        change(measured);
        change(plain);
    };

    both([](QLabel& label) {
        label.setText(QStringLiteral("Book a table for two at the bistro on Friday"));
        label.setWordWrap(true);
    });
    compare("wrapped");
    // Asked twice, the same again (from what was kept).
    compare("asked again");

    struct Change {
        std::string name;
        std::function<void(QLabel&)> apply;
    };
    const std::vector<Change> changes{
        {"longer text",
         [](QLabel& label) {
             label.setText(label.text() + QStringLiteral(" and send the confirmation to Sam"));
         }},
        {"larger font",
         [](QLabel& label) {
             QFont font = label.font();
             font.setPointSizeF(font.pointSizeF() * 2);
             label.setFont(font);
         }},
        {"no wrapping", [](QLabel& label) { label.setWordWrap(false); }},
        {"wrapping again", [](QLabel& label) { label.setWordWrap(true); }},
        {"margins", [](QLabel& label) { label.setContentsMargins(7, 9, 11, 13); }},
        {"margin and indent",
         [](QLabel& label) {
             label.setMargin(5);
             label.setIndent(12);
         }},
        {"a frame", [](QLabel& label) { label.setFrameStyle(QFrame::Box | QFrame::Plain); }},
        {"a thicker frame", [](QLabel& label) { label.setLineWidth(4); }},
        {"a largest width", [](QLabel& label) { label.setMaximumWidth(180); }},
        {"rich text",
         [](QLabel& label) {
             label.setTextFormat(Qt::RichText);
             label.setText(QStringLiteral("<b>Book</b> a table<br>for <i>two</i>"));
         }},
        {"plain text again",
         [](QLabel& label) {
             label.setTextFormat(Qt::PlainText);
             label.setText(QStringLiteral("Short"));
         }},
    };
    for (const Change& change : changes) {
        both(change.apply);
        compare(change.name);
    }

    // A picture is measured by Qt's label every time, and the text's answers come back after it.
    QPixmap picture(30, 70);
    picture.fill(Qt::red);
    both([&](QLabel& label) { label.setPixmap(picture); });
    compare("a picture");
    both([](QLabel& label) { label.setText(QStringLiteral("Back to a text of a few words")); });
    compare("text after the picture");
}

// A wrapped label's least height is what its lines need at the width it shows at, also after its
// font changed while it was out of sight (its width the same, so no resize tells it).
TEST(WrappedLabelTest, ItsLeastHeightFollowsItsLinesAfterAFontChangeOutOfSight) {
    testing::qtTestApp();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* label = new WrappedLabel(QStringLiteral(
        "Compare the prices of three 4K monitors and say which one is the best buy this week"));
    column->addWidget(label);
    window.resize(220, 400);
    window.show();
    const int width = label->width();
    ASSERT_GT(width, 0);
    EXPECT_EQ(label->minimumHeight(), label->heightForWidth(width));

    window.hide();
    QFont larger = label->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    label->setFont(larger);
    window.show();
    ASSERT_EQ(label->width(), width);
    EXPECT_EQ(label->minimumHeight(), label->heightForWidth(width));
    EXPECT_GT(label->minimumHeight(), QFontMetrics(larger).lineSpacing() * 2);
}

}  // namespace
}  // namespace tovin
