#include "TovinApp/Settings/GeneralSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "TovinApp/CommandBar/CommandBarKey.h"
#include "TovinApp/Dictation/DictationSettings.h"
#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Settings/SiteSection.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/SegmentedChoice.h"
#include "TovinUI/Form/Switch.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/TextSize.h"

namespace tovin {
namespace {

QString shown(const std::string& key) {
    return QString::fromStdString(loc(key));
}

QLabel* secondaryLine(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    followStyle(label, [label] {
        label->setFont(qFont(Typography::body()));
        setTextColor(label, qColor(Palette::secondaryText()));
    });
    return label;
}

}  // namespace

GeneralSettings::GeneralSettings(const SettingsServices& services, SettingsPart part,
                                 QWidget* parent)
    : QWidget(parent),
      services_(services),
      model_(*services.store, services.defaults, *services.textSize, part) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    form_ = new GroupedForm(this);
    column->addWidget(form_);
    build();
}

void GeneralSettings::setPart(SettingsPart part) {
    model_.setPart(part);
    build();
}

void GeneralSettings::build() {
    form_->clear();
    switch (model_.part()) {
        case SettingsPart::sites:
            buildSites();
            break;
        case SettingsPart::approvals:
            buildApprovals();
            break;
        case SettingsPart::keyboard:
            buildKeyboard();
            break;
        case SettingsPart::appearance:
            buildAppearance();
            break;
        default:
            break;  // the page never shows this form for another part
    }
}

void GeneralSettings::buildSites() {
    form_->addSection(new SiteSection("Always allowed",
                                      "Tovin may use these sites without asking which site to use.",
                                      model_.allowedSites()));
    form_->addSection(new SiteSection("Never visit",
                                      "Tovin never opens these sites, even when a page links to "
                                      "them.",
                                      model_.blockedSites()));
}

void GeneralSettings::buildApprovals() {
    FormSection* section = form_->addSection(
        {}, shown("These can\u2019t be turned off. Tovin shows exactly what will happen and "
                  "waits for you."));
    for (const std::string& row : GeneralSettingsModel::approvalRows()) {
        auto* lock = new QLabel;
        lock->setAccessibleName(shown("Always asks"));
        lock->setToolTip(shown("Always asks"));
        followStyle(lock, [lock] {
            lock->setPixmap(Symbol::pixmap("lock.fill", 14, qColor(Palette::secondaryText()),
                                           lock->devicePixelRatioF()));
        });
        // Shown as the kind names itself, not looked up.
        section->addRow(QString::fromStdString(row), lock);
    }
}

void GeneralSettings::buildKeyboard() {
    FormSection* keys = form_->addSection({}, shown("Your voice stays on this computer."));
    // The chord as this session has it: one the desktop keeps, or one another program holds, is
    // said here, with a free one offered.
    CommandBarKey::Status status =
        services_.commandBarKey ? services_.commandBarKey() : CommandBarKey::Status{};
    // Not given to the bar yet (the main window has not shown): nothing to say of it.
    const bool known = !status.chord.empty();
    if (!known) {
        status.chord = model_.commandBarChord();
    }
    std::vector<QString> chords;
    int chosenChord = -1;
    for (std::size_t i = 0; i < CommandBarKey::choices().size(); ++i) {
        chords.push_back(QString::fromStdString(CommandBarKey::choices()[i]));
        if (CommandBarKey::choices()[i] == status.chord) {
            chosenChord = static_cast<int>(i);
        }
    }
    auto* commandBar = new PopUp(chords);
    commandBar->setObjectName("commandBar");
    commandBar->setCurrent(chosenChord);
    commandBar->setOnPick([this](int index) {
        if (services_.chooseCommandBarKey) {
            services_.chooseCommandBarKey(
                CommandBarKey::choices()[static_cast<std::size_t>(index)]);
        }
        // The note follows the new chord; the picker is not rebuilt under its own signal.
        QTimer::singleShot(0, this, [this] { build(); });
    });
    keys->addRow(shown("Command bar"), commandBar);
    if (known) {
        if (const std::string problem = CommandBarKey::problem(status); !problem.empty()) {
            QLabel* note = secondaryLine(QString::fromStdString(problem));
            note->setObjectName("commandBarProblem");
            keys->addRow(note);
        }
    }

    std::vector<QString> labels;
    const auto talkKeys = GeneralSettingsModel::talkKeys();
    int current = -1;
    for (std::size_t i = 0; i < talkKeys.size(); ++i) {
        labels.push_back(QString::fromStdString(GeneralSettingsModel::talkKeyLabel(talkKeys[i])));
        if (talkKeys[i] == model_.talkKey()) {
            current = static_cast<int>(i);
        }
    }
    auto* talk = new PopUp(labels);
    talk->setObjectName("talkKey");
    talk->setCurrent(current);
    talk->setOnPick([this, talkKeys](int index) {
        model_.setTalkKey(talkKeys[static_cast<std::size_t>(index)]);
    });
    keys->addRow(shown("Hold to talk"), talk);
    if (const std::string note = GeneralSettingsModel::talkKeyNote(); !note.empty()) {
        QLabel* line = secondaryLine(QString::fromStdString(note));
        line->setObjectName("talkKeyNote");
        keys->addRow(line);
    }

    auto* spoken = new Switch;
    spoken->setObjectName("spokenReplies");
    spoken->setOn(model_.spokenReplies());
    spoken->setOnToggle([this](bool on) { model_.setSpokenReplies(on); });
    keys->addRow(shown("Speak short replies"), spoken);

    PrototypeStore* store = services_.store;
    form_->addSection(new DictationSettings(
        DictationSettings::Binding{
            [store] { return store->settings(); },
            [store](const TovinSettings& settings) { store->setSettings(settings); }},
        services_.downloads, services_.tidying, services_.speechLocale));
}

void GeneralSettings::buildAppearance() {
    FormSection* appearance = form_->addSection(
        shown("Appearance"), shown("System follows your desktop\u2019s light or dark setting."));
    // Said once, here, rather than each time the window closes.
    if (services_.trayShown && !services_.trayShown()) {
        QLabel* tray = secondaryLine(shown(std::string(noTrayNote)));
        tray->setObjectName("noTray");
        appearance->addRow(tray);
    }
    std::vector<QString> appearances;
    for (const AppAppearance::Value value : AppAppearance::allCases) {
        appearances.push_back(QString::fromStdString(AppAppearance(value).label()));
    }
    auto* picker = new SegmentedChoice(appearances);
    picker->setObjectName("appearance");
    picker->setCurrent(static_cast<int>(model_.appearance().value()));
    picker->setOnPick([this](int index) {
        model_.pickAppearance(AppAppearance::allCases[static_cast<std::size_t>(index)]);
    });
    appearance->addRow(picker);

    FormSection* size = form_->addSection(
        shown("Text size"), shown("Also from the View menu: Ctrl+Plus and Ctrl+Minus."));
    std::vector<QString> steps;
    for (const double step : TextSize::steps) {
        steps.push_back(QString::fromStdString(TextSize::label(step)));
    }
    auto* sizes = new PopUp(steps);
    sizes->setObjectName("textSize");
    // Also when the View menu changes the size while the form is open.
    followStyle(sizes, [this, sizes] { sizes->setCurrent(model_.textSizeIndex()); });
    sizes->setOnPick([this](int index) { model_.pickTextSize(index); });
    size->addRow(shown("Text size"), sizes);

    FormSection* language = form_->addSection(
        shown("Language"), shown("Tovin speaks English, Italian, Spanish and French. The "
                                 "assistant answers in the language you write in."));
    std::vector<QString> languages;
    int chosen = -1;
    for (std::size_t i = 0; i < AppLanguage::allCases.size(); ++i) {
        const AppLanguage each(AppLanguage::allCases[i]);
        languages.push_back(QString::fromStdString(each.label()));
        if (each == model_.language()) {
            chosen = static_cast<int>(i);
        }
    }
    auto* languagePicker = new PopUp(languages);
    languagePicker->setObjectName("language");
    languagePicker->setCurrent(chosen);
    language->addRow(shown("Language"), languagePicker);

    auto* restartRow = new QWidget;
    restartRow->setObjectName("restartRow");
    auto* line = new QHBoxLayout(restartRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(secondaryLine(shown("Tovin switches language when it restarts.")), 1);
    auto* restart = new QPushButton(shown("Restart Now"));
    restart->setObjectName("restart");
    restart->setAutoDefault(false);
    connect(restart, &QPushButton::clicked, this, [this] {
        if (services_.restart) {
            services_.restart();
        }
    });
    line->addWidget(restart);
    FormRow* restartLine = language->addRow(restartRow);
    restartLine->setVisible(model_.showsRestart());
    languagePicker->setOnPick([this, restartLine](int index) {
        model_.pickLanguage(AppLanguage::allCases[static_cast<std::size_t>(index)]);
        restartLine->setVisible(model_.showsRestart());
    });
}

}  // namespace tovin
