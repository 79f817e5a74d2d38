#include "TovinApp/CommandBar/CommandBarView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "TovinApp/CommandBar/CommandBarController.h"
#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/Dictation/DictationProblem.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinUI/Card.h"
#include "TovinUI/Input/AttachmentChips.h"
#include "TovinUI/Input/CommandField.h"
#include "TovinUI/Input/MentionList.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

// The bar's glass without a blur: the window background, the card surface over it.
class BarGlass final : public QWidget {
  public:
    BarGlass() {
        setFixedWidth(static_cast<int>(Metrics::commandBarWidth));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect());
        painter.fillPath(cardShape(frame, Radius::card), qColor(Palette::windowBackground()));
        paintCardSurface(painter, frame, Radius::card);
        paintContrastBorder(painter, frame, Radius::card, appearanceInForce().increasedContrast);
    }
};

}  // namespace

CommandBarView::CommandBarView(CommandBarController& controller,
                               std::function<void()> openSoundSettings, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setAcceptDrops(true);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(Spacing::m, Spacing::m, Spacing::m, Spacing::m);
    stack->setSpacing(Spacing::s);
    stack->setSizeConstraint(QLayout::SetFixedSize);

    field_ = new CommandField("What should Tovin do? Type @ to add a file", controller.shownMic(),
                              {.onSubmit = [this] { controller_.submit(); },
                               .onAttach = [this] { controller_.chooseFiles(); },
                               .onMic = [this] { controller_.toggleMic(); }});
    field_->setText(controller.text());
    field_->setOnTextChanged([this] { controller_.setText(field_->text()); });
    stack->addWidget(field_, 0, Qt::AlignLeft);

    auto* problem = new BarGlass;
    auto* problemLayout = new QVBoxLayout(problem);
    problemLayout->setContentsMargins(Spacing::m, 0, Spacing::m, 0);
    if (Dictation* dictation = controller.dictation()) {
        problemLayout->addWidget(new DictationProblem(*dictation, std::move(openSoundSettings)));
        tokens_.push_back(dictation->observe([this] { refresh(); }));
    }
    problemBox_ = problem;
    stack->addWidget(problemBox_, 0, Qt::AlignLeft);

    auto* files = new BarGlass;
    auto* filesLayout = new QVBoxLayout(files);
    filesLayout->setContentsMargins(Spacing::m, Spacing::m, Spacing::m, Spacing::m);
    filesLayout->setSpacing(Spacing::s);
    chips_ = new AttachmentChips(
        [this](const std::vector<Url>& items) { controller_.setAttachments(items); });
    mentionList_ = new MentionList([this](const Url& file) { controller_.pickMention(file); });
    filesLayout->addWidget(chips_);
    filesLayout->addWidget(mentionList_);
    filesBox_ = files;
    stack->addWidget(filesBox_, 0, Qt::AlignLeft);
    fade_ = new QVariantAnimation(this);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(filesBox_->graphicsEffect())) {
            effect->setOpacity(value.toDouble());
        }
    });
    // Drawn plainly once faded in.
    connect(fade_, &QVariantAnimation::finished, this,
            [this] { filesBox_->setGraphicsEffect(nullptr); });

    tokens_.push_back(controller.observe([this](CommandBarController::Change change) {
        if (change == CommandBarController::Change::text) {
            field_->setText(controller_.text());
        }
        refresh();
    }));
    tokens_.push_back(controller.mentions().observe([this](MentionSearch::Change) { refresh(); }));
    refresh();
}

void CommandBarView::refresh() {
    field_->setMic(controller_.shownMic());
    const Dictation* dictation = controller_.dictation();
    problemBox_->setVisible(dictation != nullptr && dictation->problem().has_value());
    const bool mentions = controller_.showsMentions();
    const bool showsFiles = mentions || !controller_.attachments().empty();
    if (showsFiles && filesBox_->isHidden()) {
        fadeInFiles();
    }
    filesBox_->setVisible(showsFiles);
    if (chips_->items() != controller_.attachments()) {
        chips_->setItems(controller_.attachments());
    }
    const MentionSearch& search = controller_.mentions();
    mentionList_->setVisible(mentions);
    if (mentions) {
        mentionList_->set(search.results(), search.phase(), search.selected());
    }
}

void CommandBarView::fadeInFiles() {
    fade_->stop();
    const auto timing = Motion::standard(appearanceInForce().reduceMotion);
    if (!timing) {
        filesBox_->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(filesBox_);
    effect->setOpacity(0);
    filesBox_->setGraphicsEffect(effect);
    runAnimation(*fade_, timing);
}

void CommandBarView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void CommandBarView::dropEvent(QDropEvent* event) {
    const QList<QUrl> dropped = event->mimeData()->urls();
    std::vector<Url> urls;
    for (const QUrl& url : dropped) {
        if (url.isLocalFile()) {
            urls.push_back(Url::fromFilePath(url.toLocalFile().toStdString()));
        } else if (const std::optional<Url> other =
                       Url::parse(url.toString(QUrl::FullyEncoded).toStdString())) {
            urls.push_back(*other);
        }
    }
    controller_.attach(urls);
    if (!dropped.isEmpty()) {
        event->acceptProposedAction();
    }
}

}  // namespace tovin
