#include "TovinUI/Input/MentionList.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QBasicTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cmath>

#include "TovinPlatform/Paths/AbbreviatingHome.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinUI/Input/FileIcon.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

QString mentionText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One line of text cut in the middle when it is too long for its width.
class MiddleElidedLabel final : public QWidget {
  public:
    explicit MiddleElidedLabel(QString text) : text_(std::move(text)) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        return QSize(fontMetrics().horizontalAdvance(text_), fontMetrics().height());
    }
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }
    QString shown() const { return fontMetrics().elidedText(text_, Qt::ElideMiddle, width()); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown());
    }

  private:
    QString text_;
};

// A small turning arc: the search is under way.
class MentionSpinner final : public QWidget {
  public:
    explicit MentionSpinner(std::function<Date()> now) : now_(std::move(now)) {
        setFixedSize(12, 12);
        setAccessibleName(mentionText("Searching"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(qColor(Palette::secondaryText()), 1.5, Qt::SolidLine, Qt::RoundCap));
        const bool turns = !appearanceInForce().reduceMotion;
        const double seconds = turns ? now_().secondsSinceReference() : 0;
        const int start = -static_cast<int>(std::fmod(seconds, 1.0) * 360 * 16);
        painter.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), start, 270 * 16);
    }
    void showEvent(QShowEvent*) override { timer_.start(33, this); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() == timer_.timerId() && !appearanceInForce().reduceMotion) {
            update();
        }
    }

  private:
    std::function<Date()> now_;
    QBasicTimer timer_;
};

// One file of the list: the whole row takes the click.
class MentionRow final : public QAbstractButton {
  public:
    MentionRow(const Url& file, bool highlighted) : highlighted_(highlighted) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* content = new QHBoxLayout(this);
        content->setContentsMargins(8, 4, 8, 4);
        content->setSpacing(8);
        content->addWidget(new FileIcon(file, 24), 0, Qt::AlignVCenter);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(0);
        const QString name = mentionText(file.lastPathComponent());
        auto* nameLabel = new QLabel(name);
        nameLabel->setTextFormat(Qt::PlainText);
        nameLabel->setFont(qFont(Typography::body()));
        // Inside a button a label would take the button's text colour.
        nameLabel->setForegroundRole(QPalette::WindowText);
        setTextColor(nameLabel,
                     qColor(highlighted ? Palette::selectedText() : Palette::primaryText()));
        lines->addWidget(nameLabel);
        auto* folder = new MiddleElidedLabel(mentionText(mentionFolderLine(file)));
        folder->setFont(qFont(Typography::caption()));
        setTextColor(folder,
                     qColor(highlighted ? Palette::selectedText() : Palette::secondaryText()));
        lines->addWidget(folder);
        content->addLayout(lines, 1);
        for (QWidget* child : {static_cast<QWidget*>(nameLabel), static_cast<QWidget*>(folder)}) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        setAccessibleName(name);
    }

    bool highlighted() const { return highlighted_; }

    QSize sizeHint() const override { return layout()->sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!highlighted_) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(Palette::selection()));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

  private:
    bool highlighted_;
};

// Assistive technology reads a row as an item of the list, selected while highlighted.
class MentionRowAccessible final : public QAccessibleWidget {
  public:
    explicit MentionRowAccessible(QWidget* row) : QAccessibleWidget(row, QAccessible::ListItem) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<const MentionRow*>(widget())->highlighted();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            static_cast<MentionRow*>(widget())->click();
        }
    }
};

QAccessibleInterface* mentionRowAccessible(const QString& key, QObject* object) {
    if (key == QStringLiteral("QAbstractButton")) {
        if (auto* row = dynamic_cast<MentionRow*>(object)) {
            return new MentionRowAccessible(row);
        }
    }
    return nullptr;
}

}  // namespace

std::string mentionFolderLine(const Url& file, std::string_view home) {
    std::string path = file.filePath();
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const auto slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return abbreviatingHome(folder, home);
}

std::string mentionFolderLine(const Url& file) {
    return mentionFolderLine(file, AppPaths::current().home().string());
}

MentionList::MentionList(Pick onPick, QWidget* parent, std::function<Date()> now)
    : QWidget(parent), onPick_(std::move(onPick)), now_(std::move(now)) {
    static const bool installed = [] {
        QAccessible::installFactory(mentionRowAccessible);
        return true;
    }();
    (void)installed;
    setAccessibleName(mentionText("Matching files"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    title_ = new QLabel;
    title_->setTextFormat(Qt::PlainText);
    titleLine->addWidget(title_);
    spinner_ = new MentionSpinner(now_);
    titleLine->addWidget(spinner_, 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(4);
    column->addLayout(rows_);
    followStyle(this, [this] { rebuild(); });
}

void MentionList::set(std::vector<Url> results, MentionPhase phase, int selected) {
    results_ = std::move(results);
    phase_ = std::move(phase);
    selected_ = selected;
    rebuild();
}

QString MentionList::title() const {
    return title_->text();
}

bool MentionList::showsSpinner() const {
    return !spinner_->isHidden();
}

QAbstractButton* MentionList::row(std::size_t index) const {
    return index < rowButtons_.size() ? rowButtons_[index] : nullptr;
}

int MentionList::highlighted() const {
    for (std::size_t i = 0; i < rowButtons_.size(); ++i) {
        if (static_cast<const MentionRow*>(rowButtons_[i])->highlighted()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void MentionList::rebuild() {
    title_->setText(mentionText(mentionTitle(phase_, !results_.empty())));
    title_->setFont(qFont(Typography::caption()));
    setTextColor(title_, qColor(Palette::secondaryText()));
    spinner_->setHidden(phase_.kind != MentionPhase::Kind::searching);
    for (QAbstractButton* old : rowButtons_) {
        // A row may be rebuilt from its own click: it goes once that click is done.
        old->hide();
        old->deleteLater();
    }
    rowButtons_.clear();
    for (std::size_t i = 0; i < results_.size(); ++i) {
        auto* row = new MentionRow(results_[i], static_cast<int>(i) == selected_);
        QObject::connect(row, &QAbstractButton::clicked, this,
                         [this, file = results_[i]] { onPick_(file); });
        rows_->addWidget(row);
        rowButtons_.push_back(row);
    }
}

}  // namespace tovin
