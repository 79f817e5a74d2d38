// Draws every token and component into PNG files for a reviewer to look at, in light and dark:
// build/<preset>/screenshots/.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/ManualExecutor.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/BrowserCard.h"
#include "TovinUI/BrowserThumbnail.h"
#include "TovinUI/Card.h"
#include "TovinUI/ChatHeader.h"
#include "TovinUI/ComputerParts/ActivityList.h"
#include "TovinUI/ComputerParts/ChipFlow.h"
#include "TovinUI/ComputerParts/CommandCard.h"
#include "TovinUI/ComputerParts/ComputerStateBadge.h"
#include "TovinUI/ComputerParts/PermissionChip.h"
#include "TovinUI/ContextBreakdown.h"
#include "TovinUI/ContextRing.h"
#include "TovinUI/Conversation/AnsweredQuestion.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/Conversation/PlanChecklist.h"
#include "TovinUI/Conversation/Shimmer.h"
#include "TovinUI/Conversation/StepGroup.h"
#include "TovinUI/Conversation/StepLine.h"
#include "TovinUI/Conversation/WorkingIndicator.h"
#include "TovinUI/FolderTree/FolderTree.h"
#include "TovinUI/Input/AttachmentChips.h"
#include "TovinUI/Input/MentionList.h"
#include "TovinUI/Input/MicIndicator.h"
#include "TovinUI/LiveScreen.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/PanelSection.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/RoutineForm.h"
#include "TovinUI/SpecialistMascot.h"
#include "TovinUI/StateStyle.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/TaskCard.h"
#include "TovinUI/ViewTime.h"

namespace tovin {
namespace {

// The date field shows the computer's time zone; the summary beside it must use the same one.
const text::DateText kGalleryDates("en_US", QTimeZone::systemTimeZoneId().toStdString());
const Date kGalleryMorning = *Date::parseIso8601("2030-06-04T13:41:00Z");

QString galleryFolder() {
    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder;
}

// A page on the window background, with the widget palette taken from the tokens.
class GalleryPage final : public QWidget {
  public:
    explicit GalleryPage(const QString& title) {
        QPalette palette = windowPalette();
        setPalette(palette);
        setAutoFillBackground(true);
        column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        auto* heading = new QLabel(title, this);
        heading->setFont(qFont(Typography::heading()));
        column->addWidget(heading);
    }

    QLabel* caption(const QString& text) {
        auto* label = new QLabel(text);
        label->setFont(qFont(Typography::caption()));
        setTextColor(label, qColor(Palette::secondaryText()));
        return label;
    }

    // Lays the page out, draws it and writes it as `name`-light.png or -dark.png.
    QImage save(const std::string& name) {
        adjustSize();
        show();
        QApplication::processEvents();
        const QString path =
            galleryFolder() + QLatin1Char('/') + QString::fromStdString(name) +
            (appearanceInForce().dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        const QImage picture = grab().toImage();
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
        return picture;
    }

    QVBoxLayout* column;
};

struct NamedColor {
    const char* name;
    AdaptiveColor color;
};

std::vector<NamedColor> galleryPalette() {
    return {{"brand", Palette::brand()},
            {"accent", Palette::accent()},
            {"primaryText", Palette::primaryText()},
            {"secondaryText", Palette::secondaryText()},
            {"selectedText", Palette::selectedText()},
            {"running", Palette::running()},
            {"needsYou", Palette::needsYou()},
            {"done", Palette::done()},
            {"failed", Palette::failed()},
            {"idle", Palette::idle()},
            {"separator", Palette::separator()},
            {"screenBackground", Palette::screenBackground()},
            {"windowBackground", Palette::windowBackground()},
            {"quietFill", Palette::quietFill()},
            {"selection", Palette::selection()},
            {"bubble", Palette::bubble()},
            {"personBubble", Palette::personBubble()},
            {"personBubbleText", Palette::personBubbleText()},
            {"tileOrange", Palette::tileOrange()},
            {"tileGreen", Palette::tileGreen()},
            {"tileTeal", Palette::tileTeal()},
            {"tileBlue", Palette::tileBlue()},
            {"tilePurple", Palette::tilePurple()},
            {"tilePink", Palette::tilePink()},
            {"tileGray", Palette::tileGray()},
            {"codeKeyword", Palette::codeKeyword()},
            {"codeString", Palette::codeString()},
            {"codeNumber", Palette::codeNumber()},
            {"onAccent", Palette::onAccent()}};
}

QLabel* swatch(const AdaptiveColor& color) {
    QPixmap chip(40, 28);
    chip.fill(Qt::transparent);
    QPainter painter(&chip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(qColor(Palette::separator()), 1));
    painter.setBrush(qColor(color));
    painter.drawRoundedRect(QRectF(0.5, 0.5, 39, 27), 6, 6);
    painter.end();
    auto* label = new QLabel;
    label->setPixmap(chip);
    return label;
}

// A stand-in for a live picture of the assistant's screen: a page with a bar and some blocks.
class GalleryScreen final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF area(rect());
        painter.fillRect(area, QColor(250, 250, 252));
        painter.fillRect(QRectF(0, 0, area.width(), area.height() * 0.12), QColor(222, 226, 232));
        painter.fillRect(QRectF(area.width() * 0.08, area.height() * 0.22, area.width() * 0.5,
                                area.height() * 0.08),
                         QColor(60, 64, 72));
        for (int line = 0; line < 4; ++line) {
            painter.fillRect(
                QRectF(area.width() * 0.08, area.height() * (0.38 + 0.1 * line),
                       area.width() * (line % 2 == 0 ? 0.8 : 0.65), area.height() * 0.04),
                QColor(170, 176, 186));
        }
        painter.fillRect(QRectF(area.width() * 0.7, area.height() * 0.8, area.width() * 0.2,
                                area.height() * 0.1),
                         QColor(10, 132, 255));
    }
};

TovinTask galleryTask(TaskState state, std::string status) {
    return TovinTask(Uuid::random(), "Book a table for four on Friday",
                     "Dinner for four on Friday at Trattoria Sole", state, std::move(status), {},
                     std::nullopt, {}, kGalleryMorning, std::nullopt);
}

std::string galleryLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "drwxr-xr-x  2 ada ada 4096 Jun  4 13:" + std::to_string(10 + i) + " folder-" +
                std::to_string(i) + "\n";
    }
    return text;
}

ContextUsage galleryUsage(std::int64_t used, std::optional<std::int64_t> limit) {
    ContextUsage usage;
    usage.instructions = used * 15 / 100;
    usage.skills = used * 5 / 100;
    usage.tools = used * 15 / 100;
    usage.apps = used * 5 / 100;
    usage.memory = used * 2 / 100;
    usage.conversation =
        used - usage.instructions - usage.skills - usage.tools - usage.apps - usage.memory;
    usage.limit = limit;
    return usage;
}

class GalleryTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        testing::qtTestApp(false);
        testing::useFixedAppearance(Appearance{GetParam(), false, false});
    }
};

TEST_P(GalleryTest, Palette) {
    GalleryPage page(QStringLiteral("Palette"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    const auto colors = galleryPalette();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const int row = static_cast<int>(i % 10);
        const int column = static_cast<int>(i / 10) * 2;
        grid->addWidget(swatch(colors[i].color), row, column);
        grid->addWidget(new QLabel(QString::fromLatin1(colors[i].name)), row, column + 1);
    }
    page.column->addLayout(grid);
    auto* chart = new QHBoxLayout;
    chart->addWidget(page.caption(QStringLiteral("chart")));
    for (const AdaptiveColor& color : Palette::chart()) {
        chart->addWidget(swatch(color));
    }
    chart->addStretch(1);
    page.column->addLayout(chart);
    const QImage picture = page.save("palette");
    const int pageLightness = picture.pixelColor(2, 2).lightness();
    if (GetParam()) {
        EXPECT_LT(pageLightness, 60);
    } else {
        EXPECT_GT(pageLightness, 200);
    }
}

TEST_P(GalleryTest, StateSymbols) {
    GalleryPage page(QStringLiteral("Task states"));
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    for (const TaskState state : {TaskState::needsYou, TaskState::running, TaskState::waiting,
                                  TaskState::done, TaskState::failed, TaskState::stopped}) {
        auto* cell = new QVBoxLayout;
        auto* symbolView = new StateSymbol(state, nullptr, [] { return Date(0); });
        symbolView->setFixedSize(32, 32);
        cell->addWidget(symbolView, 0, Qt::AlignHCenter);
        cell->addWidget(new QLabel(symbolView->accessibleName()), 0, Qt::AlignHCenter);
        row->addLayout(cell);
    }
    page.column->addLayout(row);
    page.save("state-symbols");
}

TEST_P(GalleryTest, MascotTiles) {
    GalleryPage page(QStringLiteral("Mascot"));
    auto* row = new QHBoxLayout;
    row->addWidget(new MascotTile(28, Palette::brand()), 0, Qt::AlignBottom);
    row->addWidget(new MascotTile(344, Palette::brand()), 0, Qt::AlignBottom);
    row->addStretch(1);
    page.column->addLayout(row);
    page.save("mascot-tile");
}

TEST_P(GalleryTest, SpecialistMascots) {
    GalleryPage page(QStringLiteral("Specialists"));
    auto* grid = new QGridLayout;
    grid->setSpacing(16);
    int column = 0;
    for (const Specialist::Tint tint :
         {Specialist::Tint::coral, Specialist::Tint::orange, Specialist::Tint::green,
          Specialist::Tint::teal, Specialist::Tint::blue, Specialist::Tint::purple,
          Specialist::Tint::pink, Specialist::Tint::gray}) {
        grid->addWidget(new SpecialistMascot(tint, 48, std::nullopt), 0, column, Qt::AlignCenter);
        grid->addWidget(new SpecialistMascot(tint, 48, Palette::done()), 1, column,
                        Qt::AlignCenter);
        grid->addWidget(new QLabel(QString::fromUtf8(label(tint).data(),
                                                     static_cast<qsizetype>(label(tint).size()))),
                        2, column, Qt::AlignCenter);
        ++column;
    }
    page.column->addLayout(grid);
    page.save("specialist-mascots");
}

TEST_P(GalleryTest, WalkPoses) {
    GalleryPage page(QStringLiteral("Walk"));
    for (const double t : {0.0, 5.175, 11.25}) {
        auto* row = new QHBoxLayout;
        row->addWidget(page.caption(QStringLiteral("t = %1 s").arg(t)));
        auto* mascot = new WalkingMascot(48, 240, nullptr, [t] { return Date(t); });
        mascot->setAutoFillBackground(true);
        QPalette ground = mascot->palette();
        ground.setColor(QPalette::Window, qColor(Palette::bubble()));
        mascot->setPalette(ground);
        row->addWidget(mascot);
        row->addStretch(1);
        page.column->addLayout(row);
    }
    page.save("walk-poses");
}

TEST_P(GalleryTest, Cards) {
    for (const bool contrast : {false, true}) {
        testing::useFixedAppearance(Appearance{GetParam(), false, contrast});
        GalleryPage page(contrast ? QStringLiteral("Card, increased contrast")
                                  : QStringLiteral("Card"));
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        for (const double radius : {Radius::control, Radius::card, Radius::panel, 0.0}) {
            auto* content = new QLabel(QStringLiteral("radius %1").arg(radius));
            content->setContentsMargins(16, 16, 16, 16);
            content->setMinimumSize(140, 80);
            row->addWidget(card(content, radius));
        }
        page.column->addLayout(row);
        page.save(contrast ? "card-contrast" : "card");
    }
}

// --- The task timeline: step lines, step groups, the plan, answered questions, the working line.

TaskStep galleryStep(std::string icon, std::string text, std::optional<std::string> detail,
                     TaskStep::Status status = TaskStep::Status::done) {
    static double minute = 0;
    TaskStep step;
    step.id = Uuid::random();
    step.date = kGalleryMorning.adding(60 * minute++);
    step.icon = icon.empty() ? std::nullopt : std::optional(std::move(icon));
    step.text = std::move(text);
    step.detail = std::move(detail);
    step.status = status;
    return step;
}

std::vector<TaskStep> galleryWorkedExample() {
    return {galleryStep("magnifyingglass", "Searched the web", "“trattoria sole opening hours”"),
            galleryStep("magnifyingglass", "Searched the web 2 times",
                        "“trattoria sole reviews”\n“trattoria sole booking”"),
            galleryStep("terminal", "Ran a command", "$ ls ~/Shared\nmenu.pdf\nnotes.txt"),
            galleryStep("terminal", "Ran a command", "$ pdftotext menu.pdf -\nAntipasti\nPrimi"),
            galleryStep("terminal", "Ran a command", std::nullopt, TaskStep::Status::active)};
}

TEST_P(GalleryTest, TimelineSteps) {
    GalleryPage page(QStringLiteral("Step lines"));
    page.column->addWidget(page.caption(QStringLiteral("Worked example, folded")));
    auto* folded = new StepGroup(galleryWorkedExample(), 3, kGalleryDates);
    folded->setFixedWidth(520);
    page.column->addWidget(folded);

    page.column->addWidget(
        page.caption(QStringLiteral("A command step with its inline text, an open command step, "
                                    "a failed step, unaligned lines")));
    auto* listing = new StepLine("Ran a command", TaskStep::Status::done, "terminal",
                                 "$ ls Accounting/Scans\nscan-1.pdf\nscan-2.pdf\nscan-3.pdf", true);
    listing->setFixedWidth(520);
    page.column->addWidget(listing);
    auto* open =
        new StepLine("Ran a command", TaskStep::Status::done, "terminal",
                     "$ make report\nbuilding tables\nlinking\nwrote report.pdf\n\n", true);
    open->setFixedWidth(520);
    page.column->addWidget(open);
    page.show();
    open->toggle();
    // The chevron turns as the panel opens.
    QElapsedTimer turning;
    turning.start();
    while (turning.elapsed() < 400) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    auto* failed = new StepLine("Could not sign in: the saved password was refused",
                                TaskStep::Status::failed, "safari", "403 Forbidden", true);
    failed->setFixedWidth(520);
    page.column->addWidget(failed);
    const std::tuple<const char*, TaskStep::Status, std::optional<std::string>> bare[] = {
        {"Opened the supplier’s order page", TaskStep::Status::done, std::nullopt},
        {"Filling in the <b>delivery</b> address", TaskStep::Status::active, "safari"},
        {"Send the confirmation to Ada", TaskStep::Status::pending, "envelope"},
    };
    for (const auto& [text, status, icon] : bare) {
        auto* line = new StepLine(text, status, icon, std::nullopt, false);
        line->setFixedWidth(520);
        page.column->addWidget(line);
    }
    page.save("timeline-steps");
}

TEST_P(GalleryTest, TimelineGroupCollapsedAndExpanded) {
    GalleryPage page(QStringLiteral("Step group"));
    std::vector<TaskStep> steps = {
        galleryStep("safari", "Opened trattoriasole.example", std::nullopt),
        galleryStep("doc.text.magnifyingglass", "Read a web page", "trattoriasole.example/menu"),
        galleryStep("cursorarrow.click", "Clicked “Book a table”", std::nullopt),
        galleryStep("doc.text", "Read notes.txt", "Four people, Friday, after 7 PM"),
        galleryStep("tablecells", "Made Guests.xlsx", std::nullopt),
    };
    auto* row = new QHBoxLayout;
    row->setSpacing(32);
    for (const bool expanded : {false, true}) {
        auto* column = new QVBoxLayout;
        column->addWidget(
            page.caption(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed")));
        auto* group = new StepGroup(steps, 3, kGalleryDates);
        if (expanded) {
            group->toggle();
        }
        group->setFixedWidth(400);
        column->addWidget(group);
        column->addStretch(1);
        row->addLayout(column);
    }
    page.column->addLayout(row);
    page.save("timeline-group");
}

TEST_P(GalleryTest, TimelinePlanAndAnsweredQuestion) {
    GalleryPage page(QStringLiteral("Plan and answers"));
    auto* plan = new PlanChecklist({
        PlanItem{"Find the restaurant’s booking page", false, std::nullopt},
        PlanItem{"Check Friday’s free tables", true, "Three tables free after 7 PM"},
        PlanItem{"Book the table for four", false, std::nullopt},
    });
    plan->setFixedWidth(420);
    page.column->addWidget(plan);
    std::vector<PlanItem> longPlan;
    for (int i = 1; i <= 12; ++i) {
        longPlan.push_back(PlanItem{"Step " + std::to_string(i), i < 12, std::nullopt});
    }
    auto* twelfth = new PlanChecklist(std::vector<PlanItem>(longPlan.end() - 3, longPlan.end()));
    page.column->addWidget(
        page.caption(QStringLiteral("Numbers past nine (last three of twelve)")));
    page.column->addWidget(twelfth);
    auto* numbered = new QHBoxLayout;
    for (const char* name : {"1.circle", "9.circle", "12.circle", "128.circle"}) {
        auto* label = new QLabel;
        label->setPixmap(Symbol::pixmap(name, 24, qColor(Palette::accent()), 1));
        numbered->addWidget(label);
    }
    numbered->addStretch(1);
    page.column->addLayout(numbered);
    auto* answered = new AnsweredQuestion("Which table would you like?", "By the window");
    answered->setFixedWidth(420);
    page.column->addWidget(answered);
    page.save("timeline-plan");
}

TEST_P(GalleryTest, TimelineWorkingLineAndShimmer) {
    auto executor = std::make_shared<test::ManualExecutor>();
    auto clock = std::make_shared<ManualClock>();
    setViewTime(executor, clock);
    GalleryPage page(QStringLiteral("Working line"));
    const Date now = kGalleryMorning.adding(75);
    auto* working = new WorkingIndicator(
        "Reading the page", kGalleryMorning, "Local assistant", "Checking Friday’s free tables",
        "The booking page lists three tables after 7 PM. The one by the window seats four, so I "
        "will pick it unless the person said otherwise.",
        [now] { return now; });
    working->setFixedWidth(520);
    working->toggle();
    page.column->addWidget(working);
    auto* idle = new WorkingIndicator(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, [now] { return now; });
    idle->setFixedWidth(520);
    page.column->addWidget(idle);

    // The band halfway through its sweep, drawn large enough to see.
    page.column->addWidget(page.caption(QStringLiteral("Shimmer at phase 0.5, 3×")));
    const QFont font = qFont(Typography::status());
    const QString text = QStringLiteral("Reading the page · Local assistant · 1 min 15 s");
    const QSize size(QFontMetrics(font).horizontalAdvance(text) + 2, QFontMetrics(font).height());
    QImage frame(size * 3, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(3);
    frame.fill(qColor(Palette::windowBackground()));
    {
        QPainter painter(&frame);
        painter.setFont(font);
        painter.setPen(qColor(Palette::secondaryText()));
        Shimmer::paint(
            painter, QRect(QPoint(0, 0), size), 3, 0.5, qColor(Palette::primaryText()),
            [&](QPainter& on) { on.drawText(QPoint(0, QFontMetrics(font).ascent()), text); });
    }
    frame.setDevicePixelRatio(1);
    auto* still = new QLabel;
    still->setPixmap(QPixmap::fromImage(frame));
    page.column->addWidget(still);
    page.show();
    clock->advance(std::chrono::milliseconds(900));
    page.save("timeline-working");
    setViewTime(nullptr, nullptr);
}

// --- End of the task timeline.

TEST_P(GalleryTest, RoutineFormAndScheduleSheet) {
    GalleryPage page(QStringLiteral("Routine"));
    page.column->addWidget(new RoutineForm("Summarise the news about solar panels",
                                           Schedule::weekly, kGalleryMorning, nullptr,
                                           kGalleryDates, [] { return kGalleryMorning; }));
    page.column->addWidget(new ScheduleSheet(
        "", Schedule::daily, kGalleryMorning, [](const std::string&, Schedule, Date) {}, [] {},
        nullptr, kGalleryDates, [] { return kGalleryMorning; }));
    page.column->addWidget(new ScheduleSheet(
        "Check the train times", Schedule::monthly, kGalleryMorning,
        [](const std::string&, Schedule, Date) {}, [] {}, nullptr, kGalleryDates,
        [] { return kGalleryMorning; }));
    page.save("routine");
}

TEST_P(GalleryTest, TaskCards) {
    GalleryPage page(QStringLiteral("Task card"));
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    row->addWidget(new TaskCard(galleryTask(TaskState::running, "Choosing a time for Friday"), {},
                                [] { return new GalleryScreen; }),
                   0, Qt::AlignTop);
    row->addWidget(new TaskCard(galleryTask(TaskState::done, "Booked for 8 PM, four people"), {},
                                [] { return new GalleryScreen; }),
                   0, Qt::AlignTop);
    page.column->addLayout(row);
    page.save("task-card");
}

TEST_P(GalleryTest, LiveScreens) {
    GalleryPage page(QStringLiteral("Live screen"));
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    for (const bool active : {true, false}) {
        auto* cell = new QVBoxLayout;
        auto* screen = new LiveScreen(active, new GalleryScreen);
        screen->setFixedSize(320, 200);
        cell->addWidget(screen);
        cell->addWidget(page.caption(readAccessible(screen).name));
        row->addLayout(cell);
    }
    // A wide, short slot: the frame keeps its aspect, centred.
    auto* wide = new LiveScreen(true, new GalleryScreen);
    wide->setFixedSize(260, 100);
    wide->setAutoFillBackground(true);
    QPalette slot = wide->palette();
    slot.setColor(QPalette::Window, qColor(Palette::quietFill()));
    wide->setPalette(slot);
    row->addWidget(wide, 0, Qt::AlignTop);
    page.column->addLayout(row);
    page.save("live-screen");
}

TEST_P(GalleryTest, PanelSections) {
    GalleryPage page(QStringLiteral("Panel section"));
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    for (const bool folded : {false, true}) {
        std::vector<ActivityRow> entries{
            ActivityRow(kGalleryMorning, "Opened the booking page", "safari"),
            ActivityRow(kGalleryMorning.adding(180), "Chose Friday, 8 PM", "calendar")};
        auto* section =
            new PanelSection("Activity", new ActivityList(entries, nullptr, kGalleryDates));
        section->setFixedWidth(340);
        testing::useFixedAppearance(Appearance{GetParam(), true, false});
        if (folded) {
            section->toggle();
        }
        testing::useFixedAppearance(Appearance{GetParam(), false, false});
        row->addWidget(section, 0, Qt::AlignTop);
    }
    page.column->addLayout(row);
    page.save("panel-section");
}

TEST_P(GalleryTest, BrowserCards) {
    GalleryPage page(QStringLiteral("Browser card"));
    auto* live = new BrowserCard(
        BrowserCard::Content{"trattoriasole.example.com", true, "Tovin", false, std::nullopt}, {},
        new GalleryScreen);
    auto* hovered = new BrowserCard(
        BrowserCard::Content{"a-very-long-subdomain-of-the-booking-service.example.com/tables",
                             false, "Ada", true, std::nullopt},
        {}, new BrowserThumbnail("safari"));
    for (BrowserCard* card : {live, hovered}) {
        card->setFixedWidth(520);
        page.column->addWidget(card);
    }
    page.adjustSize();
    page.show();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(hovered, &enter);
    EXPECT_TRUE(hovered->isHovering());
    page.save("browser-card");
}

TEST_P(GalleryTest, ComputerParts) {
    GalleryPage page(QStringLiteral("Computer panel parts"));
    auto* badges = new QHBoxLayout;
    badges->setSpacing(24);
    badges->addWidget(new ComputerStateBadge("Working", Palette::running()));
    badges->addWidget(new ComputerStateBadge("Resting", Palette::idle()));
    badges->addStretch(1);
    page.column->addLayout(badges);

    auto* lists = new QHBoxLayout;
    lists->setSpacing(24);
    auto* empty = new ActivityList({}, nullptr, kGalleryDates);
    empty->setFixedWidth(260);
    lists->addWidget(empty, 0, Qt::AlignTop);
    std::vector<ActivityRow> entries;
    const std::pair<const char*, const char*> steps[] = {
        {"Opened the booking page", "safari"},
        {"Read the menu and the opening hours, and checked that a table for four is free on "
         "Friday evening",
         "doc"},
        {"Listed the downloads folder", "terminal"},
        {"Saved the confirmation", "folder"}};
    double minutes = 0;
    for (const auto& [text, symbol] : steps) {
        entries.emplace_back(kGalleryMorning.adding(minutes * 60), text, symbol);
        minutes += 4;
    }
    auto* full = new ActivityList(entries, nullptr, kGalleryDates);
    full->setFixedWidth(340);
    lists->addWidget(full, 0, Qt::AlignTop);
    page.column->addLayout(lists);

    auto* commands = new QHBoxLayout;
    commands->setSpacing(24);
    auto* twenty = new CommandCard("ls -la ~/Shared", galleryLines(20), false);
    twenty->setFixedWidth(360);
    commands->addWidget(twenty, 0, Qt::AlignTop);
    auto* failed = new CommandCard("cat /missing/report.txt",
                                   "cat: /missing/report.txt: No such file or directory", true);
    failed->setFixedWidth(360);
    commands->addWidget(failed, 0, Qt::AlignTop);
    page.column->addLayout(commands);
    page.save("computer-parts");
}

TEST_P(GalleryTest, PermissionChipsAndChipFlow) {
    GalleryPage page(QStringLiteral("Permission chips and chip flow"));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const auto& [title, symbol, on] :
         {std::tuple{"Microphone", "mic", true}, std::tuple{"Camera", "camera", false},
          std::tuple{"Keyboard", "keyboard", true}, std::tuple{"Files", "folder", false}}) {
        chips->addWidget(new PermissionChip(title, symbol, on, [] {}));
    }
    chips->addStretch(1);
    page.column->addLayout(chips);

    auto* flowed = new QWidget;
    auto* flow = new ChipFlow(8, flowed);
    for (int i = 0; i < 30; ++i) {
        auto* chip =
            new QLabel(QStringLiteral("chip %1").arg(QString(i % 3 + 1, QLatin1Char('x'))) +
                       QString::number(i + 1));
        chip->setContentsMargins(8, 4, 8, 4);
        chip->setAutoFillBackground(true);
        QPalette fill = chip->palette();
        fill.setColor(QPalette::Window, qColor(Palette::quietFill()));
        chip->setPalette(fill);
        flow->addWidget(chip);
    }
    flowed->setFixedWidth(480);
    flowed->setFixedHeight(flowed->heightForWidth(480));
    page.column->addWidget(flowed);
    page.save("chips");
}

TEST_P(GalleryTest, ContextRings) {
    GalleryPage page(QStringLiteral("Context ring"));
    auto defaults = std::make_shared<MemoryUserDefaults>();
    auto* rings = new QHBoxLayout;
    rings->setSpacing(16);
    const std::pair<ContextUsage, const char*> cases[] = {
        {galleryUsage(150000, 200000), "0.75"},
        {galleryUsage(170000, 200000), "0.85"},
        {galleryUsage(200000, 200000), "1.0"},
        {galleryUsage(12000, std::nullopt), "unknown limit"}};
    for (const auto& [usage, name] : cases) {
        auto* cell = new QVBoxLayout;
        cell->addWidget(new ContextRing(usage, nullptr, defaults), 0, Qt::AlignHCenter);
        cell->addWidget(page.caption(QString::fromLatin1(name)), 0, Qt::AlignHCenter);
        rings->addLayout(cell);
    }
    rings->addStretch(1);
    page.column->addLayout(rings);
    // The popovers' content, as the popup shows it.
    auto* breakdowns = new QHBoxLayout;
    breakdowns->setSpacing(24);
    for (const ContextUsage& usage :
         {galleryUsage(150000, 200000), galleryUsage(12000, std::nullopt)}) {
        breakdowns->addWidget(card(new ContextBreakdown(usage), Radius::card), 0, Qt::AlignTop);
    }
    page.column->addLayout(breakdowns);
    page.save("context-ring");

    // The breakdown opened from a ring, in its popup window.
    defaults->set(ContextRing::openKey, true);
    ContextRing ring(galleryUsage(170000, 200000), nullptr, defaults);
    ring.show();
    ring.activateWindow();
    // The window's activation comes from the X server; on a loaded machine it can take seconds.
    QElapsedTimer waited;
    waited.start();
    while (!ring.isOpen() && waited.elapsed() < 15000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(ring.isOpen());
    const QString path = galleryFolder() + QStringLiteral("/context-ring-popup") +
                         (GetParam() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
    EXPECT_TRUE(ring.popup()->grab().save(path));
}

TEST_P(GalleryTest, ChatHeaders) {
    GalleryPage page(QStringLiteral("Chat header"));
    const auto frozen = [] { return Date(0); };
    auto* running =
        new ChatHeader("Dinner for four on Friday", "> Checking _tables_ for **Friday** at `8 PM`",
                       TaskState::running, TaskSpeaker::tovin(), nullptr, frozen);
    auto* done =
        new ChatHeader("Quarterly invoices", "Sent all three", TaskState::done,
                       TaskSpeaker{"Nora", "Bookkeeper", Palette::tileGreen()}, nullptr, frozen);
    for (ChatHeader* header : {running, done}) {
        header->setFixedWidth(420);
        page.column->addWidget(header);
    }
    page.save("chat-header");
}

TEST_P(GalleryTest, PanelPartsAtIncreasedContrast) {
    testing::useFixedAppearance(Appearance{GetParam(), false, true});
    GalleryPage page(QStringLiteral("Panel parts, increased contrast"));
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    auto* screen = new LiveScreen(true, new GalleryScreen);
    screen->setFixedSize(240, 150);
    row->addWidget(screen, 0, Qt::AlignTop);
    auto* section = new PanelSection("Details", new QLabel(QStringLiteral("Started 1:41 PM")));
    section->setFixedWidth(240);
    row->addWidget(section, 0, Qt::AlignTop);
    page.column->addLayout(row);
    auto* browser =
        new BrowserCard(BrowserCard::Content{"example.com", true, "Tovin", false, std::nullopt}, {},
                        new BrowserThumbnail("safari"));
    browser->setFixedWidth(504);
    page.column->addWidget(browser);
    auto* command = new CommandCard("echo done", "done", false);
    command->setFixedWidth(504);
    page.column->addWidget(command);
    page.save("panel-parts-contrast");
}

TEST_P(GalleryTest, Composers) {
    GalleryPage page(QStringLiteral("Composer"));
    const auto add = [&](const char* caption, std::string text, bool stoppable, bool attaching,
                         QWidget* accessory) {
        page.column->addWidget(page.caption(QString::fromLatin1(caption)));
        Composer::Actions actions;
        actions.onSend = [] {};
        actions.onMic = [] {};
        if (stoppable) {
            actions.onStop = [] {};
        }
        if (attaching) {
            actions.onAttach = [] {};
        }
        auto* composer =
            new Composer("Message Tovin", MicState::off, std::move(actions), nullptr, accessory);
        composer->setText(std::move(text));
        composer->setFixedWidth(900);
        page.column->addWidget(composer);
    };
    add("compact", "Book a table for two on Friday", false, false, nullptr);
    add("two rows, with an accessory", "", false, true,
        new QLabel(QStringLiteral("Tovin · All apps")));
    add("blank, with Stop", "  ", true, true, nullptr);
    add("eight lines and more", "One\nTwo\nThree\nFour\nFive\nSix\nSeven\nEight\nNine, scrolled",
        false, true, nullptr);
    page.save("composer");
}

TEST_P(GalleryTest, MicStates) {
    GalleryPage page(QStringLiteral("Microphone"));
    for (const MicState state : {MicState::off, MicState::holding, MicState::handsFree,
                                 MicState::dictating, MicState::tidying}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        // At the height of a pulse, so the picture shows each state's colour in full.
        auto* button = new MicButton(
            state, [] {}, nullptr, [] { return Date(0); });
        row->addWidget(button);
        row->addWidget(new MicButton(state, nullptr, nullptr, [] { return Date(0.5); }));
        row->addWidget(new QLabel(button->indicator()->accessibleName() + QStringLiteral("  ·  ") +
                                  button->accessibleName()));
        row->addStretch(1);
        page.column->addLayout(row);
    }
    page.save("mic-states");
}

TEST_P(GalleryTest, AttachmentChipRow) {
    GalleryPage page(QStringLiteral("Attachments"));
    auto* chips = new AttachmentChips(nullptr);
    chips->setItems({Url::fromFilePath("/srv/Quarterly report for the board, final version.pdf"),
                     Url::fromFilePath("/srv/Plans/"), Url::fromFilePath("/srv/notes.txt"),
                     Url::fromFilePath("/srv/photo.jpg"), Url::fromFilePath("/srv/budget.ods"),
                     Url::fromFilePath("/srv/slides for Monday.odp")});
    chips->setFixedWidth(560);
    page.column->addWidget(chips);
    page.save("attachment-chips");
}

TEST_P(GalleryTest, MentionLists) {
    GalleryPage page(QStringLiteral("Mentions"));
    const std::vector<Url> files{Url::fromFilePath("/srv/Reports/rep.md"),
                                 Url::fromFilePath("/srv/Reports/Report.pdf"),
                                 Url::fromFilePath("/srv/Reports/2030/Q3 report.pdf")};
    const std::pair<MentionPhase, bool> states[] = {
        {MentionPhase::searching(""), false},   {MentionPhase::searching("rep"), false},
        {MentionPhase::searching("rep"), true}, {MentionPhase::empty(""), false},
        {MentionPhase::empty("rep"), false},    {MentionPhase::done(), true}};
    auto* grid = new QGridLayout;
    grid->setSpacing(16);
    int index = 0;
    for (const auto& [phase, results] : states) {
        auto* list = new MentionList([](const Url&) {}, nullptr, [] { return Date(0.2); });
        list->set(results ? files : std::vector<Url>{}, phase, 1);
        list->setFixedWidth(320);
        grid->addWidget(list, index / 2, index % 2, Qt::AlignTop);
        ++index;
    }
    page.column->addLayout(grid);
    page.save("mention-list");
}

// ---- Folder tree

// Listings made up in memory, so the picture is the same on every machine: "Big folder" holds
// 250 items, "Empty folder" nothing, "Locked" cannot be read and "Slow" never finishes reading.
FolderTree::Actions galleryFolderActions() {
    FolderTree::Actions actions;
    actions.read = [](const std::filesystem::path& folder,
                      std::size_t limit) -> std::optional<FolderListing> {
        const std::string name = folder.filename().string();
        const std::string base = folder.string() + "/";
        FolderListing listing;
        if (name == "Locked") {
            return std::nullopt;
        }
        if (name == "Big folder") {
            std::vector<FolderListing::Entry> all;
            for (int i = 1; i <= 10; ++i) {
                all.push_back({Url::fromFilePath(base + "Album " + std::to_string(i) + "/"), true});
            }
            for (int i = 1; i <= 240; ++i) {
                all.push_back(
                    {Url::fromFilePath(base + "IMG_" + std::to_string(1000 + i) + ".jpg"), false});
            }
            listing.entries.assign(all.begin(), all.begin() + static_cast<long>(limit));
            listing.more = all.size() - limit;
            return listing;
        }
        if (name == "Gallery") {
            for (const char* folderName : {"Big folder", "Empty folder", "Locked", "Slow"}) {
                listing.entries.push_back({Url::fromFilePath(base + folderName + "/"), true});
            }
            for (const char* fileName :
                 {"Quarterly report for the board, final version, signed and scanned.pdf",
                  "budget 2030.ods", "notes.txt", "install.sh"}) {
                listing.entries.push_back({Url::fromFilePath(base + fileName), false});
            }
        }
        return listing;
    };
    return actions;
}

TEST_P(GalleryTest, FolderTrees) {
    GalleryPage page(QStringLiteral("Folder tree"));
    // The reads run at once except the slow folder's, which never ends.
    FolderTree::Actions actions = galleryFolderActions();
    std::vector<std::function<void()>> held;
    actions.background = [&held](std::function<void()> work) { held.push_back(std::move(work)); };

    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    // Real folders for the roots (a root must be a folder on disk); what they hold is made up.
    const std::filesystem::path gallery = std::filesystem::path(std::getenv("HOME")) / "Gallery";
    std::filesystem::create_directories(gallery / "Big folder");
    auto* notes = new FolderTree(gallery, std::string("Gallery"), 1, true, actions);
    notes->setFixedWidth(340);
    for (auto& work : std::exchange(held, {})) {
        work();
    }
    QApplication::processEvents();
    for (FolderNode* child : notes->rootNode()->children()) {
        child->setOpen(child->entry().name() != "Big folder");
        if (child->entry().name() == "notes.txt") {
            child->setHovering(true);
        }
    }
    // Every read but the last opened folder's ("Slow"), which never comes back.
    std::vector<std::function<void()>> ready = std::exchange(held, {});
    for (std::size_t i = 0; i + 1 < ready.size(); ++i) {
        ready[i]();
    }
    QApplication::processEvents();
    row->addWidget(notes, 0, Qt::AlignTop);

    auto* big = new FolderTree(gallery / "Big folder", std::nullopt, 1, true, actions);
    for (auto& work : std::exchange(held, {})) {
        work();
    }
    QApplication::processEvents();
    auto* scroll = new QScrollArea;
    scroll->setWidget(big);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedSize(340, 520);
    row->addWidget(scroll, 0, Qt::AlignTop);
    page.column->addLayout(row);
    EXPECT_EQ(big->rootNode()->children().size(), 200u);
    EXPECT_EQ(big->rootNode()->moreButton()->text(), "50 more in File Manager");
    page.adjustSize();
    page.show();
    QApplication::processEvents();
    QApplication::processEvents();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    page.save("folder-tree");
}

INSTANTIATE_TEST_SUITE_P(Appearances, GalleryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Dark") : std::string("Light");
                         });

}  // namespace
}  // namespace tovin
