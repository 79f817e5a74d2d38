#include "TovinApp/Browser/ChromeSetupView.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "TovinBridge/LoaderVariables.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString chromeCardText(std::string_view text) {
    return QString::fromStdString(loc(text));
}

}  // namespace

ChromeSetupView::ChromeSetupView(ChromeSetupModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    icon_ = new QLabel;
    icon_->setFixedSize(16, 16);
    status_ = new QLabel;
    status_->setObjectName("chromeStatus");
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    statusRow->addWidget(icon_, 0, Qt::AlignTop);
    statusRow->addWidget(status_, 1);
    column->addLayout(statusRow);

    // Named as the person knows their browser, Chrome or Chromium, on every line of the card.
    instruction_ = new QLabel(QString::fromStdString(
        model_.named(loc("In Chrome, open chrome://extensions, turn on Developer mode, click "
                         "Load unpacked and choose this folder:"))));
    instruction_->setObjectName("instruction");
    instruction_->setTextFormat(Qt::PlainText);
    instruction_->setWordWrap(true);
    instruction_->setFont(qFont(Typography::caption()));
    setTextColor(instruction_, qColor(Palette::secondaryText()));
    column->addWidget(instruction_);

    folderRow_ = new QWidget;
    auto* folderLine = new QHBoxLayout(folderRow_);
    folderLine->setContentsMargins(0, 0, 0, 0);
    folder_ = new QLabel;
    folder_->setObjectName("extensionFolder");
    folder_->setTextFormat(Qt::PlainText);
    folder_->setWordWrap(true);
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    folder_->setFont(qFont(Typography::code()));
    copy_ = new QPushButton(chromeCardText("Copy Path"));
    copy_->setObjectName("copyPath");
    folderLine->addWidget(folder_, 1);
    folderLine->addWidget(copy_, 0, Qt::AlignTop);
    column->addWidget(folderRow_);

    setUp_ = new QPushButton;
    setUp_->setObjectName("setUpChrome");
    column->addWidget(setUp_, 0, Qt::AlignLeft);

    problem_ = new ProblemRow;
    problem_->setObjectName("chromeProblem");
    column->addWidget(problem_);

    connect(copy_, &QPushButton::clicked, this, [this] {
        if (QClipboard* clipboard = QApplication::clipboard()) {
            clipboard->setText(folder_->text());
        }
    });
    connect(setUp_, &QPushButton::clicked, this, [this] { model_.setUp(); });
    token_ = model_.observe([this] { redraw(); });
    redraw();
}

void ChromeSetupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        model_.refresh();
    }
}

void ChromeSetupView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        model_.stopWatching();
    }
}

void ChromeSetupView::redraw() {
    using Status = ChromeExtension::Status;
    const std::optional<Status>& status = model_.status();
    std::string_view symbol;
    AdaptiveColor colour = Palette::secondaryText();
    std::string_view text;
    if (!status) {
        text = "Checking Chrome…";
    } else if (*status == Status::connected) {
        symbol = "checkmark.circle.fill";
        colour = Palette::done();
        text = "Connected to your Chrome";
    } else if (*status == Status::noChrome) {
        symbol = "info.circle";
        text = "Chrome isn’t on this computer. Tovin uses its own browser.";
    } else if (*status == Status::waiting) {
        symbol = "clock";
        text = "Waiting for the extension in Chrome";
    }
    std::string shown = text.empty() ? std::string() : model_.named(loc(text));
    // The bridge serves no Tovin started with a variable that loads other code: the extension
    // would wait for ever.
    if (const auto variable = bridge::loaderVariableSet();
        variable && status && *status != Status::connected && *status != Status::noChrome) {
        symbol = "exclamationmark.triangle.fill";
        shown = model_.named(formatText(
            loc("Chrome’s extension can’t reach this Tovin: it was started with %@ set, which "
                "could make it run another program’s code. Start Tovin without it."),
            {std::string(*variable)}));
    }
    status_->setText(QString::fromStdString(shown));
    status_->setVisible(!shown.empty());
    setTextColor(status_, qColor(colour));
    icon_->setVisible(!symbol.empty() && !shown.empty());
    if (!symbol.empty()) {
        icon_->setPixmap(Symbol::pixmap(symbol, 16, qColor(colour), devicePixelRatioF()));
    }

    const bool offers = status && (*status == Status::notSetUp || *status == Status::waiting);
    const auto folder = model_.extensionFolder();
    instruction_->setVisible(offers);
    folderRow_->setVisible(offers && folder.has_value());
    folder_->setText(folder ? QString::fromStdString(folder->string()) : QString());
    setUp_->setVisible(offers);
    setUp_->setText(QString::fromStdString(
        model_.named(loc(status == Status::waiting ? "Show Again" : "Add to Chrome"))));

    problem_->setText(model_.problem() ? chromeCardText(*model_.problem()) : QString());
}

}  // namespace tovin
