#include "TovinApp/Settings/WebSearchSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinApp/Settings/SettingsServices.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Settings/WebSearchProvider.h"
#include "TovinUI/Form/CheckStatus.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

constexpr std::array kProviders{WebSearchProvider::parallel, WebSearchProvider::brave,
                                WebSearchProvider::tavily, WebSearchProvider::exa,
                                WebSearchProvider::duckDuckGo};

QString shownText(const std::string& shown) {
    return QString::fromStdString(shown);
}

int indexOf(WebSearchProvider provider) {
    for (std::size_t i = 0; i < kProviders.size(); ++i) {
        if (kProviders[i] == provider) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

WebSearchSettings::WebSearchSettings(const SettingsServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      model_(std::make_unique<WebSearchSettingsModel>(services)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    section_ = new FormSection(shownText(loc("Provider")), {}, this);
    column->addWidget(section_);

    std::vector<QString> rows;
    for (const WebSearchProvider provider : kProviders) {
        rows.push_back(shownText(WebSearchTexts::pickerLabel(provider)));
    }
    picker_ = new PopUp(rows);
    picker_->setOnPick(
        [this](int index) { model_->choose(kProviders[static_cast<std::size_t>(index)]); });
    section_->addRow(shownText(loc("Search with")), picker_);

    // The key row holds both forms; one shows.
    auto* keyBox = new QWidget;
    auto* keyColumn = new QVBoxLayout(keyBox);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    savedForm_ = new QWidget;
    auto* savedLine = new QHBoxLayout(savedForm_);
    savedLine->setContentsMargins(0, 0, 0, 0);
    savedLine->setSpacing(8);
    auto* saved = new QLabel(shownText(loc("Saved in your keyring")));
    followStyle(saved, [saved] { setTextColor(saved, qColor(Palette::secondaryText())); });
    savedLine->addWidget(saved, 0, Qt::AlignVCenter);
    savedLine->addStretch(1);
    auto* change = new QPushButton(shownText(loc("Change Key\u2026")));
    change->setObjectName("changeKey");
    change->setAutoDefault(false);
    connect(change, &QPushButton::clicked, this, [this] { model_->changeKey(); });
    savedLine->addWidget(change, 0, Qt::AlignVCenter);
    auto* remove = new QPushButton(shownText(loc("Remove")));
    remove->setObjectName("removeKey");
    remove->setAutoDefault(false);
    connect(remove, &QPushButton::clicked, this, [this] { model_->removeKey(); });
    savedLine->addWidget(remove, 0, Qt::AlignVCenter);
    keyColumn->addWidget(savedForm_);

    entryForm_ = new QWidget;
    auto* entryColumn = new QVBoxLayout(entryForm_);
    entryColumn->setContentsMargins(0, 0, 0, 0);
    entryColumn->setSpacing(6);
    keyField_ = new MaskedField;
    connect(keyField_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        model_->setKeyDraft(typed.toStdString());
        save_->setEnabled(model_->canSaveKey());
    });
    keyField_->setOnReturn([this] { model_->saveKey(); });
    entryColumn->addWidget(keyField_);
    keyProblem_ = new ProblemRow;
    entryColumn->addWidget(keyProblem_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    keyLink_ = new LinkButton({}, [this] {
        if (const auto page = WebSearchProviders::keyPage(model_->provider());
            page && services_.openAddress) {
            services_.openAddress(page->string());
        }
    });
    buttons->addWidget(keyLink_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    cancel_ = new QPushButton(shownText(loc("Cancel")));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancelChange(); });
    buttons->addWidget(cancel_);
    save_ = new QPushButton(shownText(loc("Save Key")));
    save_->setObjectName("saveKey");
    save_->setAutoDefault(false);
    followStyle(save_, [this] {
        // The prominent style: the accent fill.
        save_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                            " border-radius: 6px; padding: 4px 12px; }"
                                            "QPushButton:disabled { background: %3; color: %4; }")
                                 .arg(qColor(Palette::accent()).name(QColor::HexArgb),
                                      qColor(Palette::onAccent()).name(QColor::HexArgb),
                                      qColor(Palette::quietFill()).name(QColor::HexArgb),
                                      qColor(Palette::secondaryText()).name(QColor::HexArgb)));
    });
    connect(save_, &QPushButton::clicked, this, [this] { model_->saveKey(); });
    buttons->addWidget(save_);
    entryColumn->addLayout(buttons);
    keyColumn->addWidget(entryForm_);
    keyRow_ = section_->addRow(QString(), keyBox);
    keyRow_->setObjectName("keyRow");
    // The row's title stands in front of both forms.
    auto* keyTitle = new QLabel;
    keyTitle->setObjectName("keyTitle");
    keyTitle->setTextFormat(Qt::PlainText);
    followStyle(keyTitle, [keyTitle] { keyTitle->setFont(qFont(Typography::body())); });
    keyColumn->insertWidget(0, keyTitle);

    notice_ = new QWidget;
    auto* noticeLine = new QHBoxLayout(notice_);
    noticeLine->setContentsMargins(0, 0, 0, 0);
    noticeLine->setSpacing(6);
    auto* info = new QLabel;
    auto* noticeText =
        new QLabel(shownText(loc("No key yet: searches use DuckDuckGo until you add one.")));
    noticeText->setWordWrap(true);
    followStyle(notice_, [info, noticeText] {
        const QColor quiet = qColor(Palette::secondaryText());
        info->setPixmap(Symbol::pixmap("info.circle", 14, quiet, info->devicePixelRatioF()));
        setTextColor(noticeText, quiet);
    });
    noticeLine->addWidget(info, 0, Qt::AlignTop);
    noticeLine->addWidget(noticeText, 1);
    noticeRow_ = section_->addRow(notice_);

    auto* trial = new QWidget;
    auto* trialLine = new QHBoxLayout(trial);
    trialLine->setContentsMargins(0, 0, 0, 0);
    trialLine->setSpacing(8);
    status_ = new CheckStatus;
    trialLine->addWidget(status_, 0, Qt::AlignVCenter);
    search_ = new QPushButton(shownText(loc("Search Now")));
    search_->setAutoDefault(false);
    connect(search_, &QPushButton::clicked, this, [this] { model_->tryIt(); });
    trialLine->addWidget(search_, 0, Qt::AlignVCenter);
    section_->addRow(shownText(loc("Try it")), trial);

    token_ = model_->observe([this] { redraw(); });
    redraw();
}

WebSearchSettings::~WebSearchSettings() = default;

void WebSearchSettings::redraw() {
    const WebSearchProvider provider = model_->provider();
    picker_->setCurrent(indexOf(provider));

    keyRow_->setVisible(model_->showsKeyRow());
    auto* keyTitle = keyRow_->findChild<QLabel*>("keyTitle");
    keyTitle->setText(shownText(WebSearchTexts::keyLabel(provider)));
    savedForm_->setVisible(model_->showsSavedForm());
    entryForm_->setVisible(!model_->showsSavedForm());
    keyField_->setPlaceholderText(shownText(loc(WebSearchTexts::placeholder(provider))));
    keyField_->setAccessibleName(shownText(WebSearchTexts::keyLabel(provider)));
    if (keyField_->text().toStdString() != model_->keyDraft()) {
        keyField_->setText(shownText(model_->keyDraft()));
    }
    const std::optional<std::string> link = WebSearchTexts::keyLink(provider);
    keyLink_->setVisible(link.has_value());
    keyLink_->setText(shownText(link.value_or(std::string())));
    cancel_->setVisible(model_->changingKey());
    save_->setEnabled(model_->canSaveKey());
    keyProblem_->setText(shownText(model_->keyProblem()));

    noticeRow_->setVisible(model_->showsNoKeyNotice());
    status_->set(model_->check());
    search_->setEnabled(model_->check().kind != CheckState::Kind::checking);

    QString footer;
    for (const std::string& line : WebSearchTexts::footer(provider)) {
        footer += (footer.isEmpty() ? QString() : QStringLiteral("\n")) + shownText(line);
    }
    section_->setFooter(footer);
}

SearchSettingsPage::SearchSettingsPage(const SettingsServices& services, QWidget* parent)
    : QWidget(parent) {
    auto* form = new GroupedForm(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);
    settings_ = new WebSearchSettings(services);
    form->addSection(settings_);
}

}  // namespace tovin
