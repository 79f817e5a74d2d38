#include "TovinApp/Assistant/AssistantCatalogSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

QString catalogueText(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* catalogueLabel(const std::string& text) {
    auto* label = new QLabel(catalogueText(text));
    // Names and ids come from the network: never markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* catalogueSymbol(const char* name, const std::string& tip, const std::string& spoken) {
    auto* symbol = new QLabel;
    symbol->setToolTip(catalogueText(tip));
    symbol->setAccessibleName(catalogueText(spoken));
    followStyle(symbol, [symbol, name] {
        symbol->setPixmap(Symbol::pixmap(name, 14, qColor(Palette::secondaryText()),
                                         symbol->devicePixelRatioF()));
    });
    return symbol;
}

// A page of the content area with a symbol, a title and a description, centred.
QWidget* cataloguePlaceholder(const char* symbolName, const std::string& title, QLabel* text) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* symbol = new QLabel;
    followStyle(symbol, [symbol, symbolName] {
        symbol->setPixmap(Symbol::pixmap(symbolName, 32, qColor(Palette::secondaryText()),
                                         symbol->devicePixelRatioF()));
    });
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    if (!title.empty()) {
        auto* heading = catalogueLabel(title);
        followStyle(heading, [heading] { heading->setFont(qFont(Typography::headline())); });
        column->addWidget(heading, 0, Qt::AlignHCenter);
    }
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    followStyle(text, [text] { setTextColor(text, qColor(Palette::secondaryText())); });
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

}  // namespace

AssistantCatalogSheet::AssistantCatalogSheet(AssistantCatalogModel::Services services,
                                             QWidget* parent)
    : Sheet(parent, sheetWidth),
      model_(std::make_unique<AssistantCatalogModel>(std::move(services))) {
    // As tall as that where the screen has room; on a short one the list has less.
    setPreferredHeight(sheetHeight);
    setMaximumHeight(sheetHeight);
    setWindowTitle(catalogueText(loc("Choose an assistant")));
    QVBoxLayout* column = this->column();

    auto* title = catalogueLabel(loc("Choose an assistant"));
    followStyle(title, [title] { title->setFont(qFont(Typography::title())); });
    column->addWidget(title);

    search_ = new QLineEdit;
    search_->setPlaceholderText(catalogueText(loc("Claude, Gemini, DeepSeek, Qwen\u2026")));
    search_->setAccessibleName(catalogueText(loc("Search")));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setSearch(text.toStdString()); });
    column->addWidget(search_);

    content_ = new QStackedWidget;
    content_->setMinimumHeight(200);
    loadingPage_ = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loadingPage_);
    loadingColumn->addStretch(1);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(200);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = catalogueLabel(loc("Loading what OpenRouter offers"));
    followStyle(loadingText,
                [loadingText] { setTextColor(loadingText, qColor(Palette::secondaryText())); });
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    content_->addWidget(loadingPage_);

    problemText_ = catalogueLabel({});
    problemPage_ = cataloguePlaceholder("exclamationmark.triangle.fill",
                                        loc("Couldn\u2019t load the list"), problemText_);
    content_->addWidget(problemPage_);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget;
    listColumn_ = new QVBoxLayout(list_);
    listColumn_->setContentsMargins(0, 0, 8, 0);
    listColumn_->setSpacing(0);
    scroll->setWidget(list_);
    content_->addWidget(scroll);

    emptyText_ = catalogueLabel({});
    emptyPage_ = cataloguePlaceholder("magnifyingglass", {}, emptyText_);
    content_->addWidget(emptyPage_);
    column->addWidget(content_, 1);

    auto* footerLine = new QHBoxLayout;
    footer_ = catalogueLabel({});
    footer_->setWordWrap(true);
    followStyle(footer_, [this] {
        footer_->setFont(qFont(Typography::caption()));
        setTextColor(footer_, qColor(Palette::secondaryText()));
    });
    footerLine->addWidget(footer_, 1);
    done_ = new QPushButton(catalogueText(loc("Done")));
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    footerLine->addWidget(done_, 0, Qt::AlignVCenter);
    column->addLayout(footerLine);
    setOnReturn([this] { accept(); });

    token_ = model_->observe([this] { redraw(); });
    redraw();
}

AssistantCatalogSheet::~AssistantCatalogSheet() = default;

void AssistantCatalogSheet::fillList() {
    // A row's menu may be the one whose action is running: rows go once it has returned.
    while (QLayoutItem* item = listColumn_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    for (const AssistantCatalogModel::Entry& entry : model_->found()) {
        auto* row = new QWidget;
        row->setObjectName("catalogueRow");
        row->setAccessibleName(catalogueText(entry.name));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(16);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(4);
        auto* name = catalogueLabel(entry.name);
        followStyle(name, [name] { name->setFont(qFont(Typography::headline())); });
        nameLine->addWidget(name, 0, Qt::AlignVCenter);
        if (entry.seesPictures) {
            nameLine->addWidget(
                catalogueSymbol("eye", loc("Can look at pictures"), loc("Sees pictures")), 0,
                Qt::AlignVCenter);
        }
        if (entry.reasons) {
            nameLine->addWidget(
                catalogueSymbol("brain", loc("Can think before acting"), loc("Reasons")), 0,
                Qt::AlignVCenter);
        }
        nameLine->addStretch(1);
        texts->addLayout(nameLine);
        auto* detail = catalogueLabel(AssistantCatalogModel::detail(entry));
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        followStyle(detail, [detail] {
            detail->setFont(qFont(Typography::caption()));
            setTextColor(detail, qColor(Palette::secondaryText()));
        });
        texts->addWidget(detail);
        line->addLayout(texts, 1);

        if (model_->inUse(entry)) {
            auto* inUse = new QWidget;
            inUse->setObjectName("inUse");
            auto* inUseLine = new QHBoxLayout(inUse);
            inUseLine->setContentsMargins(0, 0, 0, 0);
            inUseLine->setSpacing(4);
            auto* mark = new QLabel;
            auto* words = catalogueLabel(loc("In use"));
            followStyle(inUse, [mark, words] {
                const QColor done = qColor(Palette::done());
                mark->setPixmap(Symbol::pixmap("checkmark", 14, done, mark->devicePixelRatioF()));
                setTextColor(words, done);
            });
            inUseLine->addWidget(mark);
            inUseLine->addWidget(words);
            line->addWidget(inUse, 0, Qt::AlignVCenter);
        } else {
            auto* use = new QToolButton;
            use->setObjectName("use");
            use->setText(catalogueText(loc("Use")));
            use->setPopupMode(QToolButton::MenuButtonPopup);
            connect(use, &QToolButton::clicked, this,
                    [this, entry] { model_->useForTasks(entry); });
            auto* menu = new QMenu(use);
            menu->addAction(catalogueText(loc("Use for Tasks")), this,
                            [this, entry] { model_->useForTasks(entry); });
            QAction* backup = menu->addAction(catalogueText(loc("Add as Backup")), this,
                                              [this, entry] { model_->addBackup(entry); });
            backup->setEnabled(model_->canAddBackup());
            menu->addAction(catalogueText(loc("Use for Browser Steps")), this,
                            [this, entry] { model_->useForBrowserSteps(entry); });
            use->setMenu(menu);
            line->addWidget(use, 0, Qt::AlignVCenter);
        }
        listColumn_->addWidget(row);
    }
    listColumn_->addStretch(1);
}

void AssistantCatalogSheet::redraw() {
    footer_->setText(catalogueText(model_->footer()));
    if (model_->loading()) {
        content_->setCurrentWidget(loadingPage_);
        return;
    }
    if (model_->problem()) {
        problemText_->setText(catalogueText(*model_->problem()));
        content_->setCurrentWidget(problemPage_);
        return;
    }
    fillList();
    if (model_->found().empty()) {
        emptyText_->setText(
            catalogueText(formatText(loc("No Results for \u201C%@\u201D"), {model_->search()})));
        content_->setCurrentWidget(emptyPage_);
        return;
    }
    content_->setCurrentWidget(content_->widget(2));
}

}  // namespace tovin
