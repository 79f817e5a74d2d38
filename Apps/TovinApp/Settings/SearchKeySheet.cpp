#include "TovinApp/Settings/SearchKeySheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinApp/Settings/WebSearchSettingsModel.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

QString shownText(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

SearchKeySheet::SearchKeySheet(WebSearchProvider provider, Keychain& keychain,
                               std::function<void()> saved,
                               std::function<void(std::string_view)> openAddress, QWidget* parent)
    : Sheet(parent, 460), model_(provider, keychain), saved_(std::move(saved)) {
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    symbol_ = new QLabel;
    titleLine->addWidget(symbol_, 0, Qt::AlignVCenter);
    title_ = new QLabel;
    title_->setTextFormat(Qt::PlainText);
    titleLine->addWidget(title_, 1, Qt::AlignVCenter);
    column()->addLayout(titleLine);

    auto* summary = new QLabel(shownText(loc(WebSearchProviders::summary(provider))));
    summary->setWordWrap(true);
    column()->addWidget(summary);

    field_ = new MaskedField(shownText(loc(WebSearchTexts::placeholder(provider))));
    field_->setAccessibleName(shownText(WebSearchTexts::keyLabel(provider)));
    field_->setMinimumHeight(30);
    column()->addWidget(field_);

    problem_ = new ProblemRow;
    column()->addWidget(problem_);

    auto* note = new QLabel(shownText(model_.note()));
    note->setWordWrap(true);
    column()->addWidget(note);

    LinkButton* link = nullptr;
    if (const auto text = WebSearchTexts::keyLink(provider)) {
        link = new LinkButton(shownText(*text), [provider, openAddress] {
            if (const auto page = WebSearchProviders::keyPage(provider); page && openAddress) {
                openAddress(page->string());
            }
        });
    }
    QPushButton* confirm = addButtons(shownText(loc("Cancel")), shownText(loc("Save Key")), link);
    confirm->setObjectName("saveKey");
    confirm->setEnabled(false);
    connect(confirm, &QPushButton::clicked, this, [this] { save(); });
    connect(field_, &QLineEdit::textChanged, this, [this, confirm](const QString& typed) {
        model_.setKey(typed.toStdString());
        confirm->setEnabled(model_.canSave());
    });
    // Return saves even a blank key, so that the refusal is told rather than nothing happening.
    setOnReturn([this] { save(); });

    followStyle(this, [this, summary, note] {
        title_->setFont(qFont(Typography::title()));
        symbol_->setPixmap(Symbol::pixmap(WebSearchProviders::symbol(model_.provider()), 20,
                                          qColor(Palette::primaryText()), devicePixelRatioF()));
        summary->setFont(qFont(Typography::body()));
        setTextColor(summary, qColor(Palette::secondaryText()));
        note->setFont(qFont(Typography::caption()));
        setTextColor(note, qColor(Palette::secondaryText()));
    });
    redraw();
}

void SearchKeySheet::showEvent(QShowEvent* event) {
    redraw();  // the title follows the keyring at every showing
    Sheet::showEvent(event);
}

void SearchKeySheet::redraw() {
    title_->setText(shownText(model_.title()));
    setWindowTitle(title_->text());
    problem_->setText(model_.failed() ? shownText(loc("Tovin couldn\u2019t save the key in your "
                                                      "keyring."))
                                      : QString());
}

void SearchKeySheet::save() {
    model_.setKey(field_->text().toStdString());
    if (!model_.save()) {
        redraw();
        return;
    }
    if (saved_) {
        saved_();
    }
    accept();
}

}  // namespace tovin
