#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>
#include <string>
#include <vector>

#include "Support/ManualExecutor.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinUI/Conversation/PlanChecklist.h"
#include "TovinUI/Conversation/Shimmer.h"
#include "TovinUI/Conversation/StepGroup.h"
#include "TovinUI/Conversation/StepLine.h"
#include "TovinUI/Conversation/WorkingIndicator.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TextLine.h"
#include "TovinUI/ViewTime.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;

const text::DateText kDates("en_US", "America/New_York");
const Date kStart = *Date::parseIso8601("2030-06-04T13:41:00Z");

class TimelineViewsTest : public ::testing::Test {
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

    static void click(QWidget* widget) {
        const QPointF at(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }

    static TaskStep step(std::string icon, std::string text, std::optional<std::string> detail) {
        TaskStep made;
        made.id = Uuid::random();
        made.date = kStart;
        made.icon = std::move(icon);
        made.text = std::move(text);
        made.detail = std::move(detail);
        made.status = TaskStep::Status::done;
        return made;
    }

    std::shared_ptr<FixedAppearance> appearance_;
    std::shared_ptr<test::ManualExecutor> executor_ = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

// The ink drawn in `area` of a picture: pixels that are not the colour of its first one.
int inkIn(const QImage& picture, const QRect& area) {
    const QRect inside = area.intersected(picture.rect());
    if (inside.isEmpty()) {
        return 0;
    }
    const QRgb ground = picture.pixel(inside.topLeft());
    int ink = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ink += picture.pixel(x, y) != ground ? 1 : 0;
        }
    }
    return ink;
}

TEST_F(TimelineViewsTest, ACommandLinesInlineTextIsDrawnBesideItsTitle) {
    // Lines that open and lines that do not, in a row wide enough for both texts.
    for (const bool opens : {true, false}) {
        StepLine line(
            "Ran a command", TaskStep::Status::done, "terminal",
            opens ? "$ ls Accounting/Scans\na\nb\nc" : "$ ls Accounting/Scans\n(no output)", true);
        line.resize(560, 60);
        line.show();
        QApplication::processEvents();
        ASSERT_EQ(line.opensNow(), opens);
        ASSERT_FALSE(line.inlineShown().isEmpty());
        const QImage picture = line.row()->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        // Between the title's end and the chevron (or the row's end): the inline text's ink.
        const QLabel* title = nullptr;
        for (const QLabel* label : line.row()->findChildren<QLabel*>()) {
            title = label->text() == line.titleText() ? label : title;
        }
        ASSERT_NE(title, nullptr);
        const int from = static_cast<int>((title->geometry().right() + 4) * ratio);
        const int to = static_cast<int>(
            (opens ? line.chevron()->geometry().left() : line.row()->width()) * ratio);
        EXPECT_GT(inkIn(picture, QRect(from, 0, to - from, picture.height())), 40)
            << (opens ? "a line that opens" : "a line that does not");
    }
}

TEST_F(TimelineViewsTest, AStepLineOpensOnItsDetailAndIsReadAsOneElement) {
    StepLine line("Ran a command", TaskStep::Status::done, "terminal", "$ make report\na\nb\nc\n\n",
                  true);
    line.resize(480, 200);
    line.show();
    EXPECT_EQ(line.titleText(), QStringLiteral("Ran make"));
    EXPECT_EQ(line.inlineShown(), QStringLiteral("make report \u2192 3 lines"));
    EXPECT_EQ(line.symbolName(), QStringLiteral("terminal"));
    ASSERT_TRUE(line.opensNow());
    EXPECT_TRUE(line.chevron()->isVisible());
    EXPECT_FALSE(line.panel()->isVisible());
    AccessibleReading reading = readAccessible(line.row());
    EXPECT_EQ(reading.name, QStringLiteral("Ran make, make report \u2192 3 lines"));
    EXPECT_EQ(reading.value, QStringLiteral("Closed"));
    EXPECT_EQ(reading.description, QStringLiteral("Shows what this step produced"));
    EXPECT_EQ(reading.childCount, 0);

    click(line.row());
    EXPECT_TRUE(line.isOpen());
    EXPECT_TRUE(line.panel()->isVisible());
    reading = readAccessible(line.row());
    EXPECT_EQ(reading.value, QStringLiteral("Open"));
    EXPECT_EQ(reading.description, QStringLiteral("Hides what this step produced"));
    const QLabel* detail = line.panel()->findChild<QScrollArea*>()->findChild<QLabel*>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->textFormat(), Qt::PlainText);
    EXPECT_EQ(detail->text(), QStringLiteral("$ make report\na\nb\nc\n\n"));

    // A detail that no longer opens hides the panel though the line stays open.
    line.setStep("Ran a command", TaskStep::Status::done, "terminal", "", false);
    EXPECT_FALSE(line.opensNow());
    EXPECT_FALSE(line.chevron()->isVisible());
    EXPECT_FALSE(line.panel()->isVisible());
    click(line.row());
    EXPECT_TRUE(line.isOpen());
}

TEST_F(TimelineViewsTest, AFailedOrUnknownStepLine) {
    StepLine failed("<b>Signed in</b>", TaskStep::Status::failed, "safari", "403 Forbidden", true);
    EXPECT_EQ(failed.symbolName(), QStringLiteral("exclamationmark.circle"));
    EXPECT_EQ(readAccessible(failed.row()).name,
              QStringLiteral("Didn\u2019t work: <b>Signed in</b>"));
    EXPECT_EQ(failed.findChild<QLabel*>(QString(), Qt::FindChildrenRecursively) != nullptr, true);
    for (const QLabel* label : failed.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("<b>Signed in</b>")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    StepLine unknown("Did something", TaskStep::Status::done, "no.such.symbol", std::nullopt,
                     false);
    EXPECT_EQ(unknown.symbolName(), QStringLiteral("circle"));
    StepLine bare("Did something", TaskStep::Status::done, std::nullopt, std::nullopt, false);
    EXPECT_EQ(bare.symbolName(), QStringLiteral("checkmark.circle"));
}

TEST_F(TimelineViewsTest, AGroupShowsTheLastLinesAndKeepsItsLinesAsTheRunGrows) {
    std::vector<TaskStep> steps = {
        step("safari", "Opened a", std::nullopt), step("safari", "Opened b", std::nullopt),
        step("safari", "Opened c", std::nullopt), step("safari", "Opened d", std::nullopt)};
    StepGroup group(steps, 3, kDates);
    EXPECT_TRUE(group.buttonLabel().isEmpty());
    EXPECT_EQ(group.shownLines().size(), 4U);

    steps.push_back(step("magnifyingglass", "Searched the web", "first"));
    group.setSteps(steps);
    EXPECT_EQ(group.buttonLabel(), QStringLiteral("2 earlier steps"));
    ASSERT_EQ(group.shownLines().size(), 3U);
    EXPECT_EQ(group.shownLines().front()->titleText(), QStringLiteral("Opened c"));
    click(group.button());
    EXPECT_TRUE(group.expanded());
    EXPECT_EQ(group.buttonLabel(), QStringLiteral("Show fewer steps"));
    EXPECT_EQ(group.shownLines().size(), 5U);

    // The search run grows: the same view, counted anew, still open, the group still expanded.
    steps.push_back(step("magnifyingglass", "Searched the web 2 times", "second\nthird"));
    group.setSteps(steps);
    StepLine* run = group.lineFor(steps[4].id);
    ASSERT_NE(run, nullptr);
    run->toggle();
    ASSERT_TRUE(run->isOpen());
    steps.push_back(step("magnifyingglass", "Searched the web", "fourth"));
    group.setSteps(steps);
    EXPECT_EQ(group.lineFor(steps[4].id), run);
    EXPECT_EQ(run->titleText(), QStringLiteral("Searched the web 4 times"));
    EXPECT_TRUE(run->isOpen());
    EXPECT_TRUE(group.expanded());
    EXPECT_EQ(group.shownLines().size(), 5U);
    EXPECT_EQ(run->toolTip(), QString::fromStdString(kDates.shortTime(kStart)));

    click(group.button());
    EXPECT_FALSE(group.expanded());
    EXPECT_EQ(group.shownLines().size(), 3U);
}

TEST_F(TimelineViewsTest, AFoldedCommandRunKeepsItsCountedTitle) {
    StepGroup group({step("terminal", "Ran a command", "$ ls\nREADME"),
                     step("terminal", "Ran a command", "$ pwd\n/home")},
                    3, kDates);
    ASSERT_EQ(group.shownLines().size(), 1U);
    StepLine* line = group.shownLines().front();
    EXPECT_EQ(line->titleText(), QStringLiteral("Ran 2 commands"));
    EXPECT_TRUE(line->inlineShown().isEmpty());
    EXPECT_TRUE(line->opensNow());
}

TEST_F(TimelineViewsTest, ThePlanShowsEvidenceAsTooltipsOnly) {
    PlanChecklist plan({PlanItem{"Find the page", false, std::nullopt},
                        PlanItem{"Check the tables", true, "Three free"},
                        PlanItem{"Book", false, "Not yet"}});
    const std::vector<QWidget*> rows = plan.rows();
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_TRUE(rows[0]->toolTip().isEmpty());
    EXPECT_EQ(rows[1]->toolTip(), QStringLiteral("Three free"));
    EXPECT_EQ(rows[2]->toolTip(), QStringLiteral("Not yet"));
    EXPECT_EQ(readAccessible(rows[0]).name, QStringLiteral("Find the page, in progress"));

    PlanChecklist empty({});
    EXPECT_TRUE(empty.rows().empty());
    EXPECT_EQ(empty.sizeHint().height(), 0);
}

TEST_F(TimelineViewsTest, TheWorkingLineWithoutInputsIgnoresClicks) {
    Date now = kStart;
    WorkingIndicator working(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             [&now] { return now; });
    working.show();
    EXPECT_EQ(working.headlineView()->text(), QStringLiteral("Tovin is working"));
    EXPECT_TRUE(working.statusLine().isEmpty());
    EXPECT_TRUE(working.chevronName().isEmpty());
    EXPECT_TRUE(working.statusButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(working.statusButton()->toolTip().isEmpty());
    working.toggle();
    EXPECT_FALSE(working.expanded());
    EXPECT_EQ(readAccessible(working.header()).name, QStringLiteral("Tovin is working"));
}

TEST_F(TimelineViewsTest, TheWorkingLineCountsAndOpensItsThinking) {
    Date now = kStart.adding(75);
    WorkingIndicator working("Reading the page", kStart, "Local assistant", "Reading", std::nullopt,
                             [&now] { return now; });
    working.resize(480, 300);
    working.show();
    EXPECT_EQ(working.statusLine(),
              QStringLiteral("Reading the page \u00B7 Local assistant \u00B7 1 min 15 s"));
    EXPECT_EQ(readAccessible(working.header()).name,
              QStringLiteral("Tovin is working, with Local assistant, Reading the page"));
    // The line counts on at each tick.
    now = now.adding(1);
    advance(1s);
    EXPECT_EQ(working.statusLine(),
              QStringLiteral("Reading the page \u00B7 Local assistant \u00B7 1 min 16 s"));

    working.setValues("Reading the page", kStart, "Local assistant", "Reading", "h");
    EXPECT_FALSE(working.statusButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(working.statusButton()->toolTip(), QStringLiteral("Show thinking"));
    EXPECT_EQ(working.chevronName(), QStringLiteral("chevron.down"));
    click(working.statusButton());
    EXPECT_TRUE(working.expanded());
    EXPECT_TRUE(working.thinkingPanel()->isVisible());
    EXPECT_EQ(working.chevronName(), QStringLiteral("chevron.up"));
    EXPECT_EQ(working.statusButton()->toolTip(), QStringLiteral("Hide thinking"));

    // Long thinking: opening shows its start, and new words move the panel to its end.
    std::string thought;
    for (int i = 0; i < 60; ++i) {
        thought += "Line of thinking " + std::to_string(i) + "\n";
    }
    working.toggle();
    working.setValues("Reading the page", kStart, "Local assistant", "Reading", thought);
    working.toggle();
    QScrollBar* bar = working.thinkingScroll()->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_LE(working.thinkingScroll()->height(), 220);
    working.setValues("Reading the page", kStart, "Local assistant", "Reading", thought + "more");
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Thinking gone: the panel and chevron go, the open state stays for when it returns.
    working.setValues("Reading the page", kStart, "Local assistant", "Reading", "");
    EXPECT_FALSE(working.thinkingPanel()->isVisible());
    EXPECT_TRUE(working.chevronName().isEmpty());
    EXPECT_TRUE(working.expanded());
}

TEST_F(TimelineViewsTest, TheHeadlineCrossfadesOnlyWhenTheStepChanges) {
    WorkingIndicator working(std::nullopt, std::nullopt, std::nullopt, "Reading", std::nullopt);
    working.show();
    working.setValues(std::nullopt, std::nullopt, std::nullopt, "Reading", std::nullopt);
    EXPECT_FALSE(working.headlineView()->isFading());
    working.setValues(std::nullopt, std::nullopt, std::nullopt, "Writing", std::nullopt);
    EXPECT_TRUE(working.headlineView()->isFading());
    EXPECT_EQ(working.headlineView()->text(), QStringLiteral("Writing"));
}

TEST_F(TimelineViewsTest, TheElapsedTimeHasDigitsOfOneWidth) {
    EXPECT_TRUE(WorkingIndicator::evenDigits(WorkingIndicator::elapsedFont()));
}

// The band, by pixels: an opaque black block lit in white at phase 0.5.
TEST_F(TimelineViewsTest, TheShimmerBandSitsWhereItShould) {
    for (const int width : {100, 200}) {
        SCOPED_TRACE(width);
        const double band = Shimmer::bandWidth(width);
        const double left = Shimmer::bandOffset(0.5, width);
        QImage image(width, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Shimmer::paint(painter, image.rect(), 1, 0.5, Qt::white,
                       [&](QPainter& on) { on.fillRect(QRect(0, 0, width, 8), Qt::black); });
        painter.end();
        const auto red = [&](double x) { return qRed(image.pixel(static_cast<int>(x), 4)); };
        EXPECT_GT(red(left + band / 2), 240);
        EXPECT_LT(red(left + 1), 30);
        EXPECT_LT(red(left + band - 1), 30);
        EXPECT_EQ(red(left - 2), 0);
        EXPECT_EQ(red(left + band + 1), 0);
    }
    QImage nothing(10, 8, QImage::Format_ARGB32_Premultiplied);
    nothing.fill(Qt::transparent);
    QPainter painter(&nothing);
    bool drawn = false;
    Shimmer::paint(painter, QRect(0, 0, 0, 8), 1, 0.5, Qt::white, [&](QPainter&) { drawn = true; });
    painter.end();
    EXPECT_FALSE(drawn);
    EXPECT_EQ(nothing.pixel(0, 0), QColor(Qt::transparent).rgba());
}

TEST_F(TimelineViewsTest, TheShimmerLightsOnlyTheGlyphs) {
    const QFont font = qFont(Typography::status());
    const QString text = QStringLiteral("Reading the page");
    const QSize size(QFontMetrics(font).horizontalAdvance(text), QFontMetrics(font).height());
    // Text in a translucent colour, as secondary text is drawn.
    const auto drawText = [&](QPainter& on) {
        on.setFont(font);
        on.setPen(QColor(0, 0, 0, 128));
        on.drawText(QPoint(0, QFontMetrics(font).ascent()), text);
    };
    QImage plain(size, QImage::Format_ARGB32_Premultiplied);
    plain.fill(Qt::transparent);
    {
        QPainter painter(&plain);
        drawText(painter);
    }
    for (const double phase : {0.2, 0.5, 0.8}) {
        QImage lit(size, QImage::Format_ARGB32_Premultiplied);
        lit.fill(Qt::transparent);
        {
            QPainter painter(&lit);
            Shimmer::paint(painter, lit.rect(), 1, phase, Qt::black, drawText);
        }
        int changed = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                if (qAlpha(plain.pixel(x, y)) == 0) {
                    ASSERT_EQ(lit.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
                }
                changed += lit.pixel(x, y) != plain.pixel(x, y) ? 1 : 0;
            }
        }
        EXPECT_GT(changed, 0) << phase;
    }
}

// A view that draws black text through its shimmer.
class ShimmeringText final : public QWidget {
  public:
    ShimmeringText() : shimmer(new Shimmer(this, true)) { resize(160, 20); }
    Shimmer* shimmer;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        shimmer->draw(painter, rect(), [](QPainter& on) {
            on.setPen(Qt::black);
            on.drawText(QPoint(2, 15), QStringLiteral("Working on it"));
        });
    }
};

TEST_F(TimelineViewsTest, ReducedMotionOrAnInactiveShimmerDrawsThePlainText) {
    // Dark, so the band (the main text colour) is light over the black text.
    appearance_->set(Appearance{true, false, false});
    ShimmeringText view;
    view.show();
    EXPECT_TRUE(view.shimmer->running());
    advance(900ms);
    EXPECT_DOUBLE_EQ(view.shimmer->currentPhase(), 0.5);
    const QImage lit = view.grab().toImage();

    view.shimmer->setActive(false);
    const QImage plain = view.grab().toImage();
    EXPECT_NE(lit, plain);

    view.shimmer->setActive(true);
    appearance_->set(Appearance{true, true, false});
    EXPECT_FALSE(view.shimmer->running());
    EXPECT_EQ(view.grab().toImage(), plain);

    // Motion allowed again: the sweep starts from the leading side.
    advance(300ms);
    appearance_->set(Appearance{true, false, false});
    EXPECT_TRUE(view.shimmer->running());
    EXPECT_DOUBLE_EQ(view.shimmer->currentPhase(), 0);
}

}  // namespace
}  // namespace tovin
