#include "TovinUI/Results/ResultView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "TovinCore/Routines/Routine.h"
#include "TovinCore/Routines/RoutineScheduler.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinUI/Markdown/LinkText.h"
#include "TovinUI/Markdown/MarkdownView.h"
#include "TovinUI/Results/InlinePreview.h"
#include "TovinUI/Results/ResultRow.h"
#include "TovinUI/RoutineForm.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QToolButton* followUpButton(const char* text, std::string_view symbol, const char* help,
                            QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setText(QString::fromUtf8(text));
    button->setToolTip(QString::fromUtf8(help));
    followStyle(button, [button, symbol = std::string(symbol)] {
        const QColor tint = qColor(Palette::secondaryText());
        button->setFont(qFont(Typography::caption()));
        setTextColor(button, tint);
        button->setIcon(Symbol::tintedIcon(symbol, 14, tint, button->devicePixelRatioF()));
    });
    return button;
}

}  // namespace

bool ResultView::isShortSummary(std::string_view summary) {
    return summary.find('\n') == std::string_view::npos && text::characterCount(summary) < 91;
}

bool ResultView::offersReload(const TaskResult& result, const std::optional<Url>& reloadPage) {
    return result.location && reloadPage && *result.location == *reloadPage;
}

bool ResultView::showsInlinePreview(const TaskResult& result) {
    return result.kind == TaskResult::Kind::file && result.location &&
           InlinePreview::shows(*result.location);
}

Date ResultView::firstRun(Date now, const RoutineScheduler& scheduler) {
    // A daily routine due now is next due one calendar day on, at the same local time; when the
    // calendar cannot count, it stays at now.
    return scheduler.nextRun(now, Routine(Uuid::random(), {}, Schedule::daily, now));
}

ResultView::ResultView(Content content, Actions actions, QWidget* parent, std::function<Date()> now)
    : QWidget(parent),
      content_(std::move(content)),
      actions_(std::move(actions)),
      now_(std::move(now)),
      layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(16);
    layout_->setAlignment(Qt::AlignTop);

    if (!content_.summary.empty()) {
        auto* line = new QWidget(this);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(8);
        auto* icon = new QLabel(line);
        QWidget* title = nullptr;
        if (isShortSummary(content_.summary)) {
            LinkText* text = markdownText(content_.summary, line);
            followStyle(text, [text] { text->setFont(qFont(Typography::headline())); });
            title = text;
        } else {
            auto* view = new MarkdownView(line);
            view->setText(content_.summary, false);
            followStyle(view, [view] { view->setFont(qFont(Typography::message())); });
            title = view;
        }
        followStyle(icon, [icon] {
            const int size = QFontMetrics(qFont(Typography::headline())).height();
            icon->setPixmap(Symbol::pixmap("checkmark.circle.fill", size, qColor(Palette::done()),
                                           icon->devicePixelRatioF()));
        });
        lineLayout->addWidget(icon, 0, Qt::AlignTop);
        lineLayout->addWidget(title, 1);
        layout_->addWidget(line);
        summary_ = line;
    }

    for (const TaskResult& result : content_.results) {
        ResultRow::Actions rowActions{actions_.onOpen, {}, actions_.openPreview};
        if (offersReload(result, content_.reloadPage)) {
            rowActions.onReload = [this] {
                if (actions_.onReload) {
                    actions_.onReload();
                }
            };
        }
        auto* row = new ResultRow(result, std::move(rowActions), this);
        layout_->addWidget(row);
        rows_.push_back(row);
        if (showsInlinePreview(result)) {
            auto* preview = new InlinePreview(*result.location, actions_.openPreview, this);
            layout_->addWidget(preview);
            previews_.push_back(preview);
        }
    }

    if (content_.extra != nullptr) {
        layout_->addWidget(content_.extra);
    }

    auto* actionRow = new QWidget(this);
    auto* actionLayout = new QHBoxLayout(actionRow);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->setSpacing(16);
    schedule_ = followUpButton("Schedule\u2026", "calendar.badge.clock",
                               "Run this task again on a schedule", actionRow);
    connect(schedule_, &QAbstractButton::clicked, this, [this] { toggleScheduling(); });
    actionLayout->addWidget(schedule_);
    remember_ =
        followUpButton("Remember", "brain",
                       "Write down something Tovin should remember from this task", actionRow);
    connect(remember_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onRemember) {
            actions_.onRemember();
        }
    });
    actionLayout->addWidget(remember_);
    if (actions_.onSaveSkill) {
        saveSkill_ =
            followUpButton("Save as Skill", "wand.and.stars",
                           "Turn how this was done into a skill Tovin can reuse", actionRow);
        connect(saveSkill_, &QAbstractButton::clicked, this, [this] { actions_.onSaveSkill(); });
        actionLayout->addWidget(saveSkill_);
    }
    if (content_.saving != nullptr) {
        actionLayout->addSpacing(16);
        actionLayout->addStretch(1);
        actionLayout->addWidget(content_.saving);
    } else {
        actionLayout->addStretch(1);
    }
    layout_->addWidget(actionRow);
}

std::vector<QAbstractButton*> ResultView::actionButtons() const {
    std::vector<QAbstractButton*> buttons{schedule_, remember_};
    if (saveSkill_ != nullptr) {
        buttons.push_back(saveSkill_);
    }
    return buttons;
}

void ResultView::toggleScheduling() {
    if (sheet_) {
        closeSheet();
    } else {
        openSheet();
    }
}

void ResultView::openSheet() {
    const Date first = firstRun(now_(), RoutineScheduler::current());
    sheet_ = new ScheduleSheet(
        content_.request, content_.suggestedSchedule, first,
        [this](const std::string& request, Schedule schedule, Date nextRun) {
            if (actions_.onSchedule) {
                actions_.onSchedule(request, schedule, nextRun);
            }
            closeSheet();
        },
        [this] { closeSheet(); }, this, text::DateText::current(), now_);
    QSizePolicy kept = sheet_->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    sheet_->setSizePolicy(kept);
    layout_->addWidget(sheet_);
    if (!Motion::standard(appearanceInForce().reduceMotion)) {
        sheet_->show();
        return;
    }
    // A picture of the sheet fades in where it stands, and the sheet itself shows once it has:
    // a text field drawn through an opacity effect comes out grey, its frame cut, with scraps of
    // other rows inside.
    sheet_->hide();
    layout_->activate();
    QLabel* picture = fadingPicture(sheet_);
    auto* effect = static_cast<QGraphicsOpacityEffect*>(picture->graphicsEffect());
    effect->setOpacity(0);
    auto* fade = new QVariantAnimation(picture);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant& value) { effect->setOpacity(value.toDouble()); });
    ScheduleSheet* shown = sheet_;
    connect(fade, &QVariantAnimation::finished, shown, [shown, picture] {
        shown->show();
        picture->deleteLater();
    });
    runAnimation(*fade, Motion::standard(appearanceInForce().reduceMotion));
}

QLabel* ResultView::fadingPicture(QWidget* of) {
    auto* picture = new QLabel(this);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setPixmap(of->grab());
    picture->setGeometry(of->geometry());
    picture->setGraphicsEffect(new QGraphicsOpacityEffect(picture));
    picture->show();
    picture->raise();
    return picture;
}

void ResultView::closeSheet() {
    if (!sheet_) {
        return;
    }
    ScheduleSheet* leaving = sheet_;
    sheet_ = nullptr;
    // Fades out where it stood as a picture, then goes; the view counts as not scheduling at once.
    QLabel* picture = leaving->isVisible() && Motion::standard(appearanceInForce().reduceMotion)
                          ? fadingPicture(leaving)
                          : nullptr;
    layout_->removeWidget(leaving);
    leaving->hide();
    leaving->deleteLater();
    if (picture == nullptr) {
        return;
    }
    auto* effect = static_cast<QGraphicsOpacityEffect*>(picture->graphicsEffect());
    auto* fade = new QVariantAnimation(picture);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant& value) { effect->setOpacity(value.toDouble()); });
    connect(fade, &QVariantAnimation::finished, picture, &QObject::deleteLater);
    runAnimation(*fade, Motion::standard(appearanceInForce().reduceMotion));
}

}  // namespace tovin
