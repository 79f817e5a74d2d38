// Draws every token and component into PNG files for a reviewer to look at, in light and dark:
// build/<preset>/screenshots/.
#include <gtest/gtest.h>

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimeZone>
#include <QVBoxLayout>

#include <string>
#include <utility>
#include <vector>

#include "TovinUI/Card.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/Input/AttachmentChips.h"
#include "TovinUI/Input/MentionList.h"
#include "TovinUI/Input/MicIndicator.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/RoutineForm.h"
#include "TovinUI/SpecialistMascot.h"
#include "TovinUI/StateStyle.h"
#include "TovinUI/Timeline.h"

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
        QPalette palette;
        palette.setColor(QPalette::Window, qColor(Palette::windowBackground()));
        palette.setColor(QPalette::Base, qColor(Palette::screenBackground()));
        palette.setColor(QPalette::Button, qColor(Palette::windowBackground()));
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            palette.setColor(role, qColor(Palette::primaryText()));
        }
        palette.setColor(QPalette::PlaceholderText, qColor(Palette::secondaryText()));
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

TEST_P(GalleryTest, TimelineWithEveryStatus) {
    GalleryPage page(QStringLiteral("Timeline"));
    std::vector<TaskStep> steps;
    const std::pair<const char*, TaskStep::Status> lines[] = {
        {"Opened the supplier’s order page", TaskStep::Status::done},
        {"Could not sign in: the saved password was refused, so the order history stayed "
         "closed and nothing was changed",
         TaskStep::Status::failed},
        {"Filling in the <b>delivery</b> address", TaskStep::Status::active},
        {"Send the confirmation to Ada", TaskStep::Status::pending}};
    double minutes = 0;
    for (const auto& [text, status] : lines) {
        TaskStep step;
        step.text = text;
        step.status = status;
        step.date = kGalleryMorning.adding(minutes * 60);
        minutes += 3;
        steps.push_back(step);
    }
    auto* timeline = new Timeline(steps, kGalleryDates);
    timeline->setFixedWidth(420);
    page.column->addWidget(timeline);
    page.save("timeline");
}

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

INSTANTIATE_TEST_SUITE_P(Appearances, GalleryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Dark") : std::string("Light");
                         });

}  // namespace
}  // namespace tovin
