#include "TovinApp/Window/HomePage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <random>
#include <utility>

#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/WorkWith/WorkWithButton.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/Form/FittingScroll.h"
#include "TovinUI/Input/AttachmentChips.h"
#include "TovinUI/Input/MentionList.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/MeasuredLabel.h"
#include "TovinUI/SpecialistMascot.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"
#include "TovinUI/WrappedLabel.h"

namespace tovin {
namespace {

QString homeText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void clearHomeLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of sight at once: the new page's cards take its place in this same turn.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// Fills `widget` with `color` in a rectangle of `radius`, inset by `inset`. The page's cards, dots
// and warning paint themselves: a style sheet of their own would be parsed, and the widget and all
// its children polished through it, once per widget.
void paintRoundedFill(QWidget* widget, int inset, double radius, const QColor& color) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(
        QRectF(widget->rect().marginsRemoved(QMargins(inset, inset, inset, inset))), radius,
        radius);
}

// An example card: a button with the example's kind over its request, wrapped.
class HomeExampleCard final : public QPushButton {
  public:
    static constexpr int leastHeight = 72;

    HomeExampleCard(QLayout* content, QLabel* kind, QLabel* text)
        : content_(content), kind_(kind), text_(text) {}

    // How tall the card must be at `width` to show its request whole.
    int heightAt(int width) const {
        const QMargins margins = content_->contentsMargins();
        const int inside = std::max(1, width - margins.left() - margins.right());
        return std::max(leastHeight, margins.top() + kind_->sizeHint().height() +
                                         content_->spacing() + text_->heightForWidth(inside) +
                                         margins.bottom());
    }

  protected:
    // The card's surface in every state (pressing shows no bevel), and the style's focus frame
    // while the keyboard is on it.
    void paintEvent(QPaintEvent*) override {
        paintRoundedFill(this, 0, 16, qColor(Palette::quietFill()));
        if (hasFocus()) {
            QStyleOptionButton button;
            initStyleOption(&button);
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(button);
            focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &button, this);
            QPainter painter(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }

  private:
    QLayout* content_;
    QLabel* kind_;
    QLabel* text_;
};

// A dot of the example pager: a button of 16 points with a round mark of 8 in its middle, dark for
// the page shown.
class HomePagerDot final : public QPushButton {
  public:
    explicit HomePagerDot(bool shown) : shown_(shown) {
        setFixedSize(16, 16);
        setFlat(true);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        paintRoundedFill(this, 4, 4,
                         qColor(shown_ ? Palette::primaryText() : Palette::quietFill()));
    }

  private:
    bool shown_;
};

// The set-up warning's frame: the quiet fill, rounded.
class HomeWarningFrame final : public QFrame {
  protected:
    void paintEvent(QPaintEvent*) override {
        paintRoundedFill(this, 0, 8, qColor(Palette::quietFill()));
    }
};

// The examples in as many columns of at least 220 points as the width holds, each row as tall as
// its tallest card needs at that width. A push button's own size hint knows nothing of the texts
// laid over it, and the page's layouts pass no height for a width up: the cards are placed here,
// and the container keeps its least height to what its rows need at the width it has (the page
// scrolls when that is more than the window has).
class HomeExampleGrid final : public QWidget {
  public:
    static constexpr int leastColumn = 220;
    static constexpr int spacing = 8;

    void setCards(std::vector<HomeExampleCard*> cards) {
        for (HomeExampleCard* card : cards_) {
            // Out of sight at once: the new cards take their place in this same turn.
            card->hide();
            card->deleteLater();
        }
        cards_ = std::move(cards);
        rows_.reset();
        for (HomeExampleCard* card : cards_) {
            card->setParent(this);
            // A card shows with the grid; shown before that, it would lay itself out at once for
            // a size it never has.
            if (isVisible()) {
                card->show();
            }
        }
        place();
    }

    QSize sizeHint() const override { return {3 * leastColumn + 2 * spacing, heightAt(width())}; }
    QSize minimumSizeHint() const override { return {leastColumn, heightAt(width())}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }
    bool event(QEvent* event) override {
        // Fonts and the text size change what the rows need.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            rows_.reset();
            place();
        } else if (event->type() == QEvent::LayoutRequest) {
            rows_.reset();
        }
        return QWidget::event(event);
    }

  private:
    int columns(int width) const {
        const int fit = std::max(1, (width + spacing) / (leastColumn + spacing));
        return std::clamp(fit, 1, std::max(1, static_cast<int>(cards_.size())));
    }
    int columnWidth(int width) const {
        const int count = columns(width);
        return std::max(1, (width - (count - 1) * spacing) / count);
    }

    // The rows' heights at `width`, and their sum with the spacing between them. Each card's
    // height lays its request's text out: the rows of the last width asked for are kept until the
    // cards, their fonts or the style change.
    const std::vector<int>& rowHeights(int width) const {
        if (rows_ && rows_->first == width) {
            return rows_->second;
        }
        std::vector<int> rows;
        const auto count = static_cast<std::size_t>(columns(width));
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            const int needed = cards_[i]->heightAt(columnWidth(width));
            if (i % count == 0) {
                rows.push_back(needed);
            } else {
                rows.back() = std::max(rows.back(), needed);
            }
        }
        rows_.emplace(width, std::move(rows));
        return rows_->second;
    }
    int heightAt(int width) const {
        const std::vector<int>& rows = rowHeights(width);
        int total = rows.empty() ? 0 : spacing * static_cast<int>(rows.size() - 1);
        for (const int row : rows) {
            total += row;
        }
        return total;
    }

    void place() {
        const int column = columnWidth(width());
        const auto count = static_cast<std::size_t>(columns(width()));
        const std::vector<int> rows = rowHeights(width());
        int top = 0;
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            const std::size_t row = i / count;
            if (i > 0 && i % count == 0) {
                top += rows[row - 1] + spacing;
            }
            const int left = static_cast<int>(i % count) * (column + spacing);
            cards_[i]->setGeometry(left, top, column, rows[row]);
        }
        const int needed = heightAt(width());
        if (needed != minimumHeight()) {
            setMinimumHeight(needed);
            updateGeometry();
        }
    }

    std::vector<HomeExampleCard*> cards_;
    mutable std::optional<std::pair<int, std::vector<int>>> rows_;
};

// A row of the page that holds `content` in the page's column, centred: the column takes the
// width up to its greatest; only then do the sides grow.
QHBoxLayout* homeCentredRow(QWidget* content, const QMargins& margins) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(margins);
    content->setMaximumWidth(820);
    row->addStretch(0);
    row->addWidget(content, 1);
    row->addStretch(0);
    return row;
}

// The example cards' symbols, beside their kind.
constexpr int kExampleSymbolSize = 14;

std::size_t homePagerStart() {
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, 44)(generator);
}

}  // namespace

std::vector<std::pair<std::string_view, int>> HomePage::firstSymbols() {
    std::vector<std::pair<std::string_view, int>> symbols;
    // Every page shows the same kinds.
    for (const HomeExample& example : HomeExamplesPager{}.examples(0)) {
        symbols.emplace_back(HomeExample::symbol(example.kind), kExampleSymbolSize);
    }
    return symbols;
}

bool startFirst(PrototypeStore& store, HomeDraft& draft) {
    const std::string request = text::trimWhitespaceAndNewlines(draft.message);
    if (request.empty()) {
        return false;
    }
    store.start(request, draft.attachments, std::nullopt, draft.project, std::nullopt);
    draft = HomeDraft{};
    return true;
}

HomePage::HomePage(PrototypeStore& store, HomeDraft& draft, QWidget* parent)
    : QWidget(parent), store_(store), draft_(draft), greeting_(HomeGreeting::random(std::nullopt)) {
    setAcceptDrops(true);
    setWindowTitle(homeText(loc("New Task")));
    auto* column = new QVBoxLayout;
    column->setSpacing(24);
    column->addStretch(1);

    headingBox_ = new QVBoxLayout;
    headingBox_->setSpacing(24);
    column->addLayout(headingBox_);

    auto* subtitle =
        new WrappedLabel(homeText(loc("Tovin works in its own browser and the folders you "
                                      "choose, and asks before anything that can’t be "
                                      "undone.")));
    column->addWidget(subtitle);

    warning_ = new HomeWarningFrame;
    warning_->setObjectName("assistantWarning");
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(16, 16, 16, 16);
    warningRow->setSpacing(16);
    // Its symbol is drawn the first time the warning shows.
    warningIcon_ = new QLabel;
    warningIcon_->setFixedSize(16, 16);
    warningRow->addWidget(warningIcon_, 0, Qt::AlignTop);
    warningText_ = new MeasuredLabel;
    warningText_->setTextFormat(Qt::PlainText);
    warningText_->setWordWrap(true);
    setTextColor(warningText_, qColor(Palette::failed()));
    warningRow->addWidget(warningText_, 1);
    auto* setUp = new QPushButton(homeText(loc("Set Up")));
    setUp->setDefault(false);
    warningRow->addWidget(setUp, 0, Qt::AlignVCenter);
    connect(setUp, &QPushButton::clicked, this,
            [this] { store_.openSettings(SettingsPart::assistant); });
    warning_->hide();
    column->addWidget(warning_);

    examples_ = new HomeExampleGrid;
    column->addWidget(examples_);
    dots_ = new QHBoxLayout;
    dots_->setSpacing(8);
    dots_->addStretch(1);
    column->addLayout(dots_);

    chips_ =
        new AttachmentChips([this](const std::vector<Url>& items) { draft_.attachments = items; });
    Composer::Actions actions;
    actions.onSend = [this] { send(); };
    actions.onAttach = [this] { chooseFiles(); };
    composer_ = new Composer("Message Tovin", MicState::off, std::move(actions));
    composer_->setText(draft_.message);

    // The composer reaches 24 points beyond the column on both sides: its card is as wide as the
    // column, on the page's margins.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 24, 8, 8);
    outer->setSpacing(0);
    // Everything above the composer scrolls on a window too short for it, the bottom (the
    // examples) in view first: the composer and its chips are always on screen, and the page
    // never makes its window taller than the screen.
    auto* scrolled = new QWidget;
    auto* centred = new QWidget;
    centred->setLayout(column);
    scrolled->setLayout(homeCentredRow(centred, QMargins(24, 0, 24, 0)));
    auto* scroll = new FittingScroll(scrolled, 96);
    scroll->setKeepsEnd(true);
    outer->addWidget(scroll, 1);
    outer->addLayout(homeCentredRow(chips_, QMargins(24, 8, 24, 0)));
    // The mention list sits on the column's leading edge, just over the composer.
    mentionList_ = new MentionList([this](const Url& file) { endMention(file); });
    mentionList_->setMinimumWidth(360);
    mentionList_->hide();
    auto* mentionColumn = new QWidget;
    auto* mentionBox = new QHBoxLayout(mentionColumn);
    mentionBox->setContentsMargins(0, 0, 0, 0);
    mentionBox->addWidget(mentionList_);
    mentionBox->addStretch(1);
    outer->addLayout(homeCentredRow(mentionColumn, QMargins(24, 0, 24, 4)));
    outer->addWidget(composer_);

    // The chooser of who does the next task, where and with what, then the assistant picker.
    WorkWithButton::Binding binding;
    binding.project = [this] { return draft_.project; };
    binding.setProject = [this](const std::optional<Uuid>& project) { draft_.project = project; };
    binding.text = [this] { return draft_.message; };
    binding.setText = [this](const std::string& text) { composer_->setText(text); };
    workWith_ = new WorkWithButton(store_, std::move(binding));
    auto* accessory = new QWidget;
    accessoryRow_ = new QHBoxLayout(accessory);
    accessoryRow_->setContentsMargins(0, 0, 0, 0);
    accessoryRow_->setSpacing(4);
    accessoryRow_->addWidget(workWith_);
    composer_->setAccessory(accessory);
    composer_->setOnTextChanged([this] {
        const bool wasEmpty = draft_.message.empty();
        draft_.message = composer_->text();
        workWith_->refresh();
        if (wasEmpty && !draft_.message.empty()) {
            store_.startedWriting();
        }
        if (mentions_) {
            mentions_->search(MentionSearch::mention(draft_.message));
            followMention();
        }
    });
    auto* beat = new QTimer(this);
    beat->setInterval(HomeExamplesPager::turnSeconds * 1000);
    connect(beat, &QTimer::timeout, this, [this] { tickExamples(); });
    beat->start();

    tokens_.push_back(
        store_.observe(PrototypeStore::Field::nextSpecialist, [this] { refreshHeading(); }));
    tokens_.push_back(
        store_.observe(PrototypeStore::Field::specialists, [this] { refreshHeading(); }));
    tokens_.push_back(
        store_.observe(PrototypeStore::Field::settings, [this] { refreshWarning(); }));
    tokens_.push_back(
        store_.observe(PrototypeStore::Field::keyVersion, [this] { refreshWarning(); }));
    pager_.start = homePagerStart();
    followStyle(this, [this, subtitle] {
        subtitle->setFont(qFont(Typography::body()));
        setTextColor(subtitle, qColor(Palette::secondaryText()));
        warningText_->setFont(qFont(Typography::body()));
        refreshHeading();
        refreshExamples();
    });
    refreshChips();
}

void HomePage::setSetupProblem(std::function<std::optional<std::string>()> problem) {
    setupProblem_ = std::move(problem);
    refreshWarning();
}

void HomePage::setAssistantPicker(QWidget* picker) {
    if (picker_ != nullptr) {
        accessoryRow_->removeWidget(picker_);
        delete picker_;
    }
    picker_ = picker;
    accessoryRow_->addWidget(picker_);
}

void HomePage::refreshWarning() {
    const std::optional<std::string> problem =
        setupProblem_ ? setupProblem_() : std::optional<std::string>();
    if (problem) {
        warningText_->setText(homeText(loc("Set up an assistant first. ")) +
                              QString::fromStdString(*problem));
        if (warningIcon_->pixmap().isNull()) {
            warningIcon_->setPixmap(Symbol::pixmap("exclamationmark.triangle.fill", 16,
                                                   qColor(Palette::failed()), devicePixelRatioF()));
        }
    }
    warning_->setVisible(problem.has_value());
}

void HomePage::appear() {
    greeting_ = HomeGreeting::random(greeting_);
    pager_ = HomeExamplesPager{homePagerStart(), std::nullopt};
    composer_->setText(draft_.message);
    refreshHeading();
    refreshExamples();
    refreshChips();
}

void HomePage::tickExamples() {
    if (pager_.tick(underMouse(), draft_.message)) {
        refreshExamples();
    }
}

void HomePage::refreshHeading() {
    clearHomeLayout(headingBox_);
    const Specialist chosen = store_.specialists().specialist(store_.nextSpecialist());
    // The large title, grown and shrunk with the text size like every other text of the app.
    FontToken title = Typography::scaled(TextStyle::largeTitle);
    title.weight = FontToken::Weight::semibold;
    const QFont large = qFont(title);
    if (chosen.isTovin()) {
        mascot_ = new WalkingMascot(64, 300);
        heading_ = new WrappedLabel(homeText(loc(greeting_)));
    } else {
        mascot_ = new SpecialistMascot(chosen.tint, 64, std::nullopt);
        heading_ =
            new WrappedLabel(homeText(loc("What should ")) + QString::fromStdString(chosen.name) +
                             homeText(loc(" work on?")));
    }
    heading_->setTextFormat(Qt::PlainText);
    heading_->setFont(large);
    heading_->setWordWrap(true);
    headingBox_->addWidget(mascot_);
    headingBox_->addWidget(heading_);
    if (!chosen.isTovin() && !chosen.role.empty()) {
        role_ = new QLabel(QString::fromStdString(chosen.role));
        role_->setTextFormat(Qt::PlainText);
        role_->setFont(qFont(Typography::headline()));
        setTextColor(role_, qColor(Palette::secondaryText()));
        headingBox_->addWidget(role_);
    }
}

void HomePage::refreshExamples() {
    const std::vector<HomeExample> page = pager_.examples(pager_.shown());
    std::vector<HomeExampleCard*> cards;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const HomeExample& example = page[i];
        auto* content = new QVBoxLayout;
        auto* kind = new MeasuredLabel(homeText(loc(HomeExample::label(example.kind))));
        auto* request = new MeasuredLabel(homeText(loc(example.text)));
        auto* card = new HomeExampleCard(content, kind, request);
        card->setLayout(content);
        card->setFlat(true);
        content->setContentsMargins(12, 12, 12, 12);
        content->setSpacing(4);
        auto* kindLine = new QHBoxLayout;
        kindLine->setSpacing(4);
        auto* icon = new QLabel;
        // Tinted as its label: the theme's symbolic icons are drawn dark whatever the appearance.
        icon->setPixmap(Symbol::pixmap(HomeExample::symbol(example.kind), kExampleSymbolSize,
                                       qColor(Palette::secondaryText()), devicePixelRatioF()));
        setTextColor(kind, qColor(Palette::secondaryText()));
        kind->setFont(qFont(Typography::caption()));
        request->setFont(qFont(Typography::status()));
        kindLine->addWidget(icon);
        kindLine->addWidget(kind, 1);
        content->addLayout(kindLine);
        request->setTextFormat(Qt::PlainText);
        request->setWordWrap(true);
        request->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        content->addWidget(request, 1);
        for (QLabel* label : {icon, static_cast<QLabel*>(kind), static_cast<QLabel*>(request)}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        card->setAccessibleName(homeText(loc(HomeExample::label(example.kind))) +
                                homeText(loc(" example: ")) + homeText(example.text));
        connect(card, &QPushButton::clicked, this,
                [this, text = loc(example.text)] { composer_->setText(text); });
        cards.push_back(card);
    }
    static_cast<HomeExampleGrid*>(examples_)->setCards(std::move(cards));
    while (dots_->count() > 1) {
        QLayoutItem* item = dots_->takeAt(1);
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < HomeExamplesPager::pages; ++i) {
        auto* dot = new HomePagerDot(i == pager_.shown());
        dot->setAccessibleName(homeText(loc("Suggestions page ")) + QString::number(i + 1) +
                               homeText(loc(" of ")) + QString::number(5));
        connect(dot, &QPushButton::clicked, this, [this, i] {
            pager_.current = i;
            refreshExamples();
        });
        dots_->addWidget(dot);
    }
    dots_->addStretch(1);
}

void HomePage::refreshChips() {
    chips_->setItems(draft_.attachments);
}

void HomePage::attach(const std::vector<Url>& files) {
    const std::vector<Url> before = draft_.attachments;
    for (const Url& file : files) {
        if (file.isFile() && std::find(before.begin(), before.end(), file) == before.end() &&
            std::find(draft_.attachments.begin(), draft_.attachments.end(), file) ==
                draft_.attachments.end()) {
            draft_.attachments.push_back(file);
        }
    }
    refreshChips();
}

void HomePage::setMentions(std::unique_ptr<MentionSearch> mentions) {
    mentions_ = std::move(mentions);
    mentionToken_.reset();
    if (mentions_) {
        mentionToken_ = mentions_->observe([this](MentionSearch::Change) { followMention(); });
        mentions_->setExcluded({draft_.attachments.begin(), draft_.attachments.end()});
        composer_->field()->installEventFilter(this);
    }
    followMention();
}

void HomePage::followMention() {
    const bool shows = mentions_ && MentionSearch::mention(composer_->text()) &&
                       mentions_->phase() != MentionPhase::idle();
    if (shows) {
        mentionList_->set(mentions_->results(), mentions_->phase(), mentions_->selected());
    }
    mentionList_->setVisible(shows);
}

void HomePage::endMention(const std::optional<Url>& picked) {
    const std::string text = composer_->text();
    const auto at = text.rfind('@');
    if (picked) {
        attach({*picked});
        mentions_->setExcluded({draft_.attachments.begin(), draft_.attachments.end()});
    }
    // The text change ends the search.
    composer_->setText(at == std::string::npos ? text : text.substr(0, at));
    if (mentions_) {
        mentions_->search(std::nullopt);
    }
    followMention();
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    if (mentions_ && watched == composer_->field() && event->type() == QEvent::KeyPress &&
        MentionSearch::mention(composer_->text())) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Down:
                mentions_->moveSelection(1);
                return true;
            case Qt::Key_Up:
                mentions_->moveSelection(-1);
                return true;
            case Qt::Key_Tab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (const std::optional<Url> file = mentions_->selectedURL()) {
                    endMention(file);
                    return true;
                }
                return key->key() == Qt::Key_Tab;
            case Qt::Key_Escape:
                endMention(std::nullopt);
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HomePage::send() {
    if (startFirst(store_, draft_)) {
        composer_->setText({});
        refreshChips();
    }
}

void HomePage::chooseFiles() {
    if (picking_) {
        picking_->raise();
        picking_->activateWindow();
        return;
    }
    picking_ = new QFileDialog(this, homeText(loc("Attach Files")));
    picking_->setFileMode(QFileDialog::ExistingFiles);
    picking_->setAttribute(Qt::WA_DeleteOnClose);
    connect(picking_, &QFileDialog::filesSelected, this, [this](const QStringList& chosen) {
        std::vector<Url> files;
        for (const QString& path : chosen) {
            files.push_back(Url::fromFilePath(path.toStdString()));
        }
        attach(files);
    });
    picking_->open();
}

void HomePage::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void HomePage::dropEvent(QDropEvent* event) {
    std::vector<Url> files;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            files.push_back(Url::fromFilePath(url.toLocalFile().toStdString()));
        }
    }
    attach(files);
    event->acceptProposedAction();
}

}  // namespace tovin
