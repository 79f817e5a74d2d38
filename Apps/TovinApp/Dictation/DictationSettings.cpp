#include "TovinApp/Dictation/DictationSettings.h"

#include "TovinApp/Dictation/DictationTidying.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Settings/TovinSettings.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovin {

std::string DictationSettingsRows::languageName(std::string_view speechLocale) {
    const icu::Locale speech(std::string(speechLocale).c_str());
    std::string code = speech.getLanguage();
    if (code.empty()) {
        code = "en";
    }
    icu::UnicodeString name;
    icu::Locale(code.c_str()).getDisplayLanguage(speech, name);
    std::string named;
    if (name.isEmpty() || name == icu::UnicodeString::fromUTF8(code)) {
        return "English";
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(speech, status));
    if (U_SUCCESS(status)) {
        name.toTitle(words.get(), speech);
    }
    name.toUTF8String(named);
    return named;
}

DictationSettingsRows DictationSettingsRows::make(
    const TovinSettings& settings, const DictationTidying& tidying,
    const AssistantDownloads& downloads, std::string_view speechLocale,
    const std::function<std::optional<LocalModel>(std::string_view)>& named) {
    DictationSettingsRows rows;
    rows.language = languageName(speechLocale);
    rows.tidy = settings.tidyDictation;
    if (!rows.tidy) {
        return rows;
    }
    if (const auto helper = tidying.helper(settings.assistant)) {
        rows.tidiedBy = TidiedBy::model;
        rows.modelName = helper->name;
        return rows;
    }
    rows.dedicated = named(LocalModels::dictationHelper);
    if (!rows.dedicated) {
        return rows;
    }
    if (downloads.running(rows.dedicated->id)) {
        rows.tidiedBy = TidiedBy::downloading;
        rows.progress = downloads.progress(rows.dedicated->id);
        return rows;
    }
    rows.tidiedBy = TidiedBy::simpleRules;
    rows.downloadTitle = formatText(loc("Download %@"), {rows.dedicated->name});
    rows.downloadTooltip =
        formatText(loc("Download %.1f GB from Hugging Face"), {rows.dedicated->size});
    return rows;
}

DictationSettings::DictationSettings(
    Binding settings, std::shared_ptr<AssistantDownloads> downloads,
    std::shared_ptr<DictationTidying> tidying, std::string speechLocale,
    std::function<std::optional<LocalModel>(std::string_view)> named, QWidget* parent)
    : QWidget(parent),
      settings_(std::move(settings)),
      downloads_(std::move(downloads)),
      tidying_(std::move(tidying)),
      speechLocale_(std::move(speechLocale)),
      named_(named ? std::move(named)
                   : [](std::string_view id) { return LocalModels::named(id); }) {
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(QString::fromStdString(loc("Dictation")), this);
    header->setFont(qFont(Typography::headline()));
    layout->addWidget(header);
    rows_ = new QWidget(this);
    new QFormLayout(rows_);
    layout->addWidget(rows_);
    auto* footer =
        new QLabel(QString::fromStdString(loc(
                       "Click the mic in any message bar to dictate. Speech is recognised on this "
                       "computer; tidying fixes punctuation, drops um and uh, and keeps your "
                       "corrections. Nothing is sent until you press Send.")),
                   this);
    footer->setWordWrap(true);
    footer->setFont(qFont(Typography::caption()));
    setTextColor(footer, qColor(Palette::secondaryText()));
    layout->addWidget(footer);
    // Redrawn after the change is told, never inside it: a click on the download button starts
    // the download, and the redraw replaces that button.
    downloadsToken_ = downloads_->observe([this] {
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
    });
    refresh();
}

void DictationSettings::refresh() {
    auto* form = static_cast<QFormLayout*>(rows_->layout());
    while (form->rowCount() > 0) {
        form->removeRow(0);
    }
    const TovinSettings settings = settings_.get();
    const DictationSettingsRows rows =
        DictationSettingsRows::make(settings, *tidying_, *downloads_, speechLocale_, named_);

    auto* language = new QLabel(QString::fromStdString(rows.language));
    language->setObjectName("language");
    form->addRow(QString::fromStdString(loc("Language")), language);

    auto* tidy = new QCheckBox(QString::fromStdString(loc("Tidy up what I dictate")));
    tidy->setObjectName("tidy");
    tidy->setChecked(rows.tidy);
    QObject::connect(tidy, &QCheckBox::toggled, this, [this](bool on) {
        TovinSettings changed = settings_.get();
        changed.tidyDictation = on;
        settings_.set(changed);
        // Redrawn once this click's signal has returned, as the switch is among what is redrawn.
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
    });
    form->addRow(tidy);

    const QString tidiedBy = QString::fromStdString(loc("Tidied by"));
    switch (rows.tidiedBy) {
        case DictationSettingsRows::TidiedBy::none:
            break;
        case DictationSettingsRows::TidiedBy::model: {
            auto* name = new QLabel(QString::fromStdString(rows.modelName));
            name->setObjectName("tidiedBy");
            form->addRow(tidiedBy, name);
            break;
        }
        case DictationSettingsRows::TidiedBy::downloading: {
            auto* bar = new QProgressBar;
            bar->setObjectName("progress");
            bar->setFixedWidth(96);
            bar->setTextVisible(false);
            if (rows.progress) {
                bar->setRange(0, 1000);
                bar->setValue(static_cast<int>(*rows.progress * 1000));
            } else {
                bar->setRange(0, 0);
            }
            form->addRow(tidiedBy, bar);
            break;
        }
        case DictationSettingsRows::TidiedBy::simpleRules: {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            auto* rules = new QLabel(QString::fromStdString(loc("Simple rules")));
            setTextColor(rules, qColor(Palette::secondaryText()));
            line->addWidget(rules, 0, Qt::AlignVCenter);
            auto* download = new QPushButton(QString::fromStdString(rows.downloadTitle));
            download->setObjectName("download");
            download->setToolTip(QString::fromStdString(rows.downloadTooltip));
            QObject::connect(download, &QPushButton::clicked, this,
                             [this, model = *rows.dedicated] { downloads_->start(model, {}); });
            line->addWidget(download, 0, Qt::AlignVCenter);
            line->addStretch();
            form->addRow(tidiedBy, row);
            break;
        }
    }
}

}  // namespace tovin
