#include "TovinApp/LocalModels/LocalModelsView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "TovinApp/LocalModels/AssistantDownloads.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

QString modelsText(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* modelsCaption(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(qFont(Typography::caption()));
    setTextColor(label, qColor(Palette::secondaryText()));
    return label;
}

QWidget* modelsLine(int spacing) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return line;
}

// Two drawings of the same rows are the same but for what a download's progress moves.
LocalModelsModel::Row modelsRowShape(LocalModelsModel::Row row) {
    row.progress = 0;
    row.detail.clear();
    row.failed = false;
    return row;
}

}  // namespace

LocalModelsView::LocalModelsView(LocalModelsModel::Services services, bool compact, QWidget* parent)
    : QWidget(parent), model_(std::move(services), compact) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // "Assistants Tovin runs" with its footer of several lines and links.
    auto* first = new QWidget;
    auto* firstColumn = new QVBoxLayout(first);
    firstColumn->setContentsMargins(0, 0, 0, 0);
    firstColumn->setSpacing(6);
    main_ = new FormSection(modelsText(loc("Assistants Tovin runs")), QString());
    firstColumn->addWidget(main_);
    footer_ = new QWidget;
    auto* footerColumn = new QVBoxLayout(footer_);
    footerColumn->setContentsMargins(12, 0, 12, 0);
    footerColumn->setSpacing(4);
    footerLines_ = new QVBoxLayout;
    footerLines_->setSpacing(4);
    footerColumn->addLayout(footerLines_);
    usageLine_ = modelsLine(4);
    usage_ = modelsCaption(QString());
    usage_->setWordWrap(false);
    usageLine_->layout()->addWidget(usage_);
    usageLine_->layout()->addWidget(
        new LinkButton(modelsText(loc("Show in Folder")), [this] { model_.showFolder(); }));
    static_cast<QHBoxLayout*>(usageLine_->layout())->addStretch(1);
    footerColumn->addWidget(usageLine_);
    listLine_ = modelsLine(4);
    listLine_->layout()->addWidget(modelsCaption(modelsText(loc("More assistants:"))));
    auto* edit = new LinkButton(modelsText(loc("Edit List…")), [this] { model_.editList(); });
    edit->setToolTip(modelsText(loc("Add a GGUF assistant from Hugging Face to Tovin’s list")));
    listLine_->layout()->addWidget(edit);
    listLine_->layout()->addWidget(modelsCaption(QStringLiteral("\u00b7")));
    listLine_->layout()->addWidget(
        new LinkButton(modelsText(loc("Reload List")), [this] { model_.reloadList(); }));
    static_cast<QHBoxLayout*>(listLine_->layout())->addStretch(1);
    footerColumn->addWidget(listLine_);
    firstColumn->addWidget(footer_);
    column->addWidget(first);

    more_ = new FormSection(modelsText(loc("More assistants")),
                            modelsText(loc("Other open assistants that can use Tovin’s tools, the "
                                           "ones that run best on your computer first.")));
    search_ = new QLineEdit;
    search_->setObjectName("search");
    search_->setPlaceholderText(modelsText(loc("Llama, Mistral, DeepSeek, Granite…")));
    search_->setAccessibleName(modelsText(loc("Search")));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setSearch(text.toStdString()); });
    more_->addRow(search_);
    column->addWidget(more_);

    advanced_ = new FormSection(modelsText(loc("Advanced")), QString());
    length_ = new PopUp({});
    length_->setObjectName("length");
    advanced_->addRow(modelsText(loc("Conversation length")), length_);
    limit_ = new PopUp({});
    limit_->setObjectName("limit");
    advanced_->addRow(modelsText(loc("Time limit per answer")), limit_);
    column->addWidget(advanced_);

    token_ = model_.observe([this] { changed(); });
    followStyle(this, [this] { redraw(); });
}

LocalModelsView::~LocalModelsView() {
    if (deleteDialog_) {
        delete deleteDialog_;
    }
}

void LocalModelsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        model_.appeared();
    }
}

void LocalModelsView::changed() {
    if (redrawing_ || updateInPlace()) {
        return;
    }
    redrawing_ = true;
    QMetaObject::invokeMethod(
        this, [this] { redraw(); }, Qt::QueuedConnection);
}

LocalModelsView::Drawing LocalModelsView::drawing() const {
    Drawing drawing;
    drawing.checking = model_.checking();
    for (const auto& list : {model_.mainRows(), model_.shownMore()}) {
        for (const LocalModel& entry : list) {
            drawing.rows.push_back(model_.row(entry));
        }
    }
    drawing.footer = model_.footer();
    drawing.length = model_.length();
    drawing.showAll = model_.showAllTitle();
    drawing.more = !model_.compact() && (!model_.moreRows().empty() || !model_.search().empty());
    drawing.deleting = model_.deleting().has_value();
    return drawing;
}

bool LocalModelsView::Drawing::sameShape(const Drawing& other) const {
    if (rows.size() != other.rows.size()) {
        return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (modelsRowShape(rows[i]) != modelsRowShape(other.rows[i])) {
            return false;
        }
    }
    return checking == other.checking && footer == other.footer && length == other.length &&
           showAll == other.showAll && more == other.more && deleting == other.deleting;
}

bool LocalModelsView::updateInPlace() {
    Drawing now = drawing();
    if (!drawn_ || !now.sameShape(*drawn_)) {
        return false;
    }
    for (const LocalModelsModel::Row& row : now.rows) {
        QWidget* widget = rowOf(row.model.id);
        if (widget == nullptr) {
            return false;
        }
        if (auto* bar = widget->findChild<QProgressBar*>("progress")) {
            bar->setValue(static_cast<int>(row.progress * 1000 + 0.5));
        }
        auto* detail = widget->findChild<QLabel*>("detail");
        detail->setText(modelsText(row.detail));
        setTextColor(detail, qColor(row.failed ? Palette::failed() : Palette::secondaryText()));
    }
    drawn_ = std::move(now);
    return true;
}

void LocalModelsView::redraw() {
    redrawing_ = false;
    drawn_ = drawing();

    main_->removeRows();
    if (drawn_->checking) {
        auto* spinner = new QProgressBar;
        spinner->setObjectName("spinner");
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(96, 8);
        auto* centred = modelsLine(0);
        static_cast<QHBoxLayout*>(centred->layout())->addWidget(spinner, 0, Qt::AlignCenter);
        main_->addRow(centred);
    }
    const std::size_t mainCount = model_.mainRows().size();
    for (std::size_t i = 0; i < mainCount; ++i) {
        main_->addRow(makeRow(drawn_->rows[i]));
    }
    redrawFooter();

    for (FormRow* row : more_->rows()) {
        if (row->control() != search_) {
            delete row;
        }
    }
    // The section stays while a search finds nothing, so the search can be changed.
    more_->setVisible(drawn_->more);
    for (std::size_t i = mainCount; i < drawn_->rows.size(); ++i) {
        more_->addRow(makeRow(drawn_->rows[i]));
    }
    if (const auto& title = drawn_->showAll) {
        auto* all = new LinkButton(modelsText(*title), [this] { model_.showAll(); });
        all->setObjectName("showAll");
        more_->addRow(all);
    }
    redrawLength();

    if (model_.deleting() && !deleteDialog_) {
        openDeleteDialog();
    } else if (!model_.deleting() && deleteDialog_) {
        deleteDialog_->deleteLater();
        deleteDialog_ = nullptr;
    }
}

void LocalModelsView::redrawFooter() {
    while (QLayoutItem* item = footerLines_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const LocalModelsModel::Footer footer = model_.footer();
    for (const std::string& line : footer.lines) {
        footerLines_->addWidget(modelsCaption(modelsText(line)));
    }
    usageLine_->setVisible(footer.usage.has_value());
    usage_->setText(modelsText(footer.usage.value_or("")));
    usage_->setFont(qFont(Typography::caption()));
    setTextColor(usage_, qColor(Palette::secondaryText()));
    listLine_->setVisible(!model_.compact());
}

void LocalModelsView::redrawLength() {
    const std::optional<LocalModelsModel::Length> length = model_.length();
    advanced_->setVisible(length.has_value());
    if (!length) {
        return;
    }
    advanced_->setFooter(modelsText(length->footer));
    length_->clear();
    int current = -1;
    for (std::size_t i = 0; i < length->items.size(); ++i) {
        length_->addItem(modelsText(length->items[i].first));
        if (length->items[i].second == length->selected) {
            current = static_cast<int>(i);
        }
    }
    // The divider after Automatic.
    length_->insertSeparator(1);
    length_->setCurrent(current <= 0 ? current : current + 1);
    length_->setAccessibleDescription(modelsText(length->hint));
    length_->setOnPick([this, values = length->items](int index) {
        const int item = index == 0 ? 0 : index - 1;
        if (index == 1 || item < 0 || item >= static_cast<int>(values.size())) {
            return;
        }
        model_.setLength(values[static_cast<std::size_t>(item)].second);
    });
    limit_->clear();
    int chosen = -1;
    for (std::size_t i = 0; i < length->limits.size(); ++i) {
        limit_->addItem(modelsText(length->limits[i].first));
        if (length->limits[i].second == length->limit) {
            chosen = static_cast<int>(i);
        }
    }
    limit_->setCurrent(chosen);
    limit_->setOnPick([this, values = length->limits](int index) {
        if (index >= 0 && index < static_cast<int>(values.size())) {
            model_.setCallMinutes(values[static_cast<std::size_t>(index)].second);
        }
    });
}

QWidget* LocalModelsView::makeRow(const LocalModelsModel::Row& row) {
    const LocalModel model = row.model;
    auto* widget = new QWidget;
    widget->setObjectName(modelsText(model.id));
    widget->setAccessibleName(modelsText(row.accessibleName));
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(16);

    const QFont headline = qFont(Typography::headline());
    const int markSide = QFontMetrics(headline).height();
    auto* check = new QLabel;
    check->setObjectName("check");
    check->setFixedSize(markSide, markSide);
    if (row.inUse) {
        check->setPixmap(
            Symbol::pixmap("checkmark", markSide, qColor(Palette::accent()), devicePixelRatioF()));
    }
    line->addWidget(check, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* title = modelsLine(4);
    auto* name = new QLabel(modelsText(model.name));
    name->setObjectName("name");
    name->setTextFormat(Qt::PlainText);
    name->setFont(headline);
    setTextColor(name, qColor(Palette::primaryText()));
    title->layout()->addWidget(name);
    if (row.recommended) {
        auto* badge = new QLabel(modelsText(loc("Recommended")));
        badge->setObjectName("recommended");
        badge->setFont(qFont(Typography::caption()));
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: "
                                            "%3px; padding: 0 4px; }")
                                 .arg(qColor(Palette::bubble()).name(QColor::HexArgb),
                                      qColor(Palette::primaryText()).name(QColor::HexArgb))
                                 .arg(QFontMetrics(badge->font()).height() / 2));
        title->layout()->addWidget(badge);
    }
    if (row.seesPictures) {
        auto* eye = new QLabel;
        eye->setObjectName("eye");
        const int side = QFontMetrics(qFont(Typography::caption())).height();
        eye->setPixmap(
            Symbol::pixmap("eye", side, qColor(Palette::secondaryText()), devicePixelRatioF()));
        eye->setToolTip(modelsText(loc("Can look at pictures")));
        eye->setAccessibleName(modelsText(loc("Sees pictures")));
        title->layout()->addWidget(eye);
    }
    static_cast<QHBoxLayout*>(title->layout())->addStretch(1);
    text->addWidget(title);
    auto* detail = modelsCaption(modelsText(row.detail));
    detail->setObjectName("detail");
    if (row.failed) {
        setTextColor(detail, qColor(Palette::failed()));
    }
    text->addWidget(detail);
    line->addLayout(text, 1);

    const auto menuFor = [this, model](QWidget* parent) {
        auto* menu = new QMenu(parent);
        menu->addAction(modelsText(loc("Show in Folder")), this,
                        [this, model] { model_.showInFolder(model); });
        QAction* remove = menu->addAction(modelsText(loc("Delete…")));
        connect(remove, &QAction::triggered, this, [this, model] { model_.askDelete(model); });
        return menu;
    };
    auto* action = modelsLine(8);
    auto* actionLine = static_cast<QHBoxLayout*>(action->layout());
    switch (row.action) {
        case LocalModelsModel::Action::downloading: {
            auto* bar = new QProgressBar;
            bar->setObjectName("progress");
            bar->setRange(0, 1000);
            bar->setValue(static_cast<int>(row.progress * 1000 + 0.5));
            bar->setTextVisible(false);
            bar->setFixedWidth(96);
            bar->setAccessibleName(modelsText(loc("Downloading ") + model.name));
            actionLine->addWidget(bar, 0, Qt::AlignVCenter);
            auto* stop = new QToolButton;
            stop->setObjectName("stop");
            stop->setAutoRaise(true);
            stop->setIcon(QIcon(Symbol::pixmap(
                "xmark.circle.fill", 16, qColor(Palette::secondaryText()), devicePixelRatioF())));
            stop->setAccessibleName(modelsText(loc("Stop")));
            stop->setToolTip(
                modelsText(loc("Stop the download; it carries on from here next time")));
            connect(stop, &QToolButton::clicked, this, [this, model] { model_.stop(model); });
            actionLine->addWidget(stop, 0, Qt::AlignVCenter);
            break;
        }
        case LocalModelsModel::Action::downloaded: {
            if (row.inUse) {
                auto* inUse = modelsCaption(modelsText(loc("In Use")));
                inUse->setObjectName("inUse");
                inUse->setFont(qFont(Typography::body()));
                actionLine->addWidget(inUse, 0, Qt::AlignVCenter);
            } else {
                auto* use = new QPushButton(modelsText(loc("Use")));
                use->setObjectName("use");
                connect(use, &QPushButton::clicked, this, [this, model] { model_.use(model); });
                actionLine->addWidget(use, 0, Qt::AlignVCenter);
            }
            auto* more = new QToolButton;
            more->setObjectName("more");
            more->setAutoRaise(true);
            more->setPopupMode(QToolButton::InstantPopup);
            more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
            more->setIcon(QIcon(Symbol::pixmap(
                "ellipsis.circle", 16, qColor(Palette::secondaryText()), devicePixelRatioF())));
            more->setAccessibleName(modelsText(loc("More for ") + model.name));
            more->setMenu(menuFor(more));
            actionLine->addWidget(more, 0, Qt::AlignVCenter);
            break;
        }
        case LocalModelsModel::Action::download: {
            auto* download = new QPushButton(modelsText(loc("Download")));
            download->setObjectName("download");
            download->setEnabled(row.canDownload);
            download->setToolTip(modelsText(row.downloadHelp));
            connect(download, &QPushButton::clicked, this,
                    [this, model] { model_.download(model); });
            actionLine->addWidget(download, 0, Qt::AlignVCenter);
            break;
        }
    }
    line->addWidget(action, 0, Qt::AlignVCenter);

    if (row.dimmed) {
        auto* faded = new QGraphicsOpacityEffect(widget);
        faded->setOpacity(0.6);
        widget->setGraphicsEffect(faded);
    }
    if (row.hasMenu) {
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(widget, &QWidget::customContextMenuRequested, this,
                [widget, menuFor](const QPoint& at) {
                    QMenu* menu = menuFor(widget);
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    menu->popup(widget->mapToGlobal(at));
                });
    }
    return widget;
}

void LocalModelsView::openDeleteDialog() {
    const std::optional<LocalModelsModel::DeleteQuestion> question = model_.deleteQuestion();
    if (!question) {
        return;
    }
    auto* dialog = new QMessageBox(window());
    dialog->setObjectName("deleteDialog");
    dialog->setIcon(QMessageBox::Warning);
    dialog->setText(modelsText(question->title));
    dialog->setInformativeText(modelsText(question->message));
    dialog->setTextFormat(Qt::PlainText);
    QPushButton* remove =
        dialog->addButton(modelsText(question->confirm), QMessageBox::DestructiveRole);
    remove->setObjectName("confirm");
    dialog->addButton(QMessageBox::Cancel);
    dialog->setDefaultButton(QMessageBox::Cancel);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, remove] {
        const bool confirmed = dialog->clickedButton() == remove;
        deleteDialog_ = nullptr;
        dialog->deleteLater();
        if (confirmed) {
            model_.confirmDelete();
        } else {
            model_.dismissDelete();
        }
    });
    deleteDialog_ = dialog;
    dialog->open();
}

QWidget* LocalModelsView::rowOf(const std::string& id) const {
    return findChild<QWidget*>(modelsText(id));
}

std::vector<std::string> LocalModelsView::mainIds() const {
    std::vector<std::string> ids;
    for (FormRow* row : main_->rows()) {
        if (row->control()->objectName() != QString()) {
            ids.push_back(row->control()->objectName().toStdString());
        }
    }
    return ids;
}

std::vector<std::string> LocalModelsView::moreIds() const {
    std::vector<std::string> ids;
    for (FormRow* row : more_->rows()) {
        QWidget* control = row->control();
        if (control != search_ && control->objectName() != "showAll") {
            ids.push_back(control->objectName().toStdString());
        }
    }
    return ids;
}

}  // namespace tovin
