#include "TovinApp/Assistant/AssistantSettingsView.h"

#include <array>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "TovinApp/Assistant/AssistantCatalogSheet.h"
#include "TovinApp/Assistant/LocalAssistantSetup.h"
#include "TovinApp/LocalModels/LocalModelsView.h"
#include "TovinApp/Settings/SettingsContents.h"
#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/BrowserWords.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/CheckStatus.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/SegmentedChoice.h"
#include "TovinUI/Form/Switch.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

using Reasoning = AssistantSettings::Reasoning;

constexpr std::array kAssistantModes{AssistantMode::onThisComputer, AssistantMode::online,
                                     AssistantMode::advanced};
constexpr std::array kAssistantServices{OnlineService::openRouter, OnlineService::openAI,
                                        OnlineService::anthropic,  OnlineService::google,
                                        OnlineService::groq,       OnlineService::mistral,
                                        OnlineService::deepSeek,   OnlineService::custom};
constexpr std::array kAssistantLevels{Reasoning::automatic, Reasoning::off, Reasoning::low,
                                      Reasoning::medium, Reasoning::high};

QString assistantText(const std::string& text) {
    return QString::fromStdString(text);
}

template <class Array, class Value>
int assistantIndexOf(const Array& cases, Value value) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i] == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QPushButton* assistantButton(const std::string& title, const char* name = nullptr) {
    auto* button = new QPushButton(assistantText(title));
    button->setAutoDefault(false);
    if (name != nullptr) {
        button->setObjectName(name);
    }
    return button;
}

// The prominent style: the accent fill.
void assistantProminent(QPushButton* button) {
    followStyle(button, [button] {
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                           " border-radius: 6px; padding: 4px 12px; }"
                           "QPushButton:disabled { background: %3; color: %4; }")
                .arg(qColor(Palette::accent()).name(QColor::HexArgb),
                     qColor(Palette::onAccent()).name(QColor::HexArgb),
                     qColor(Palette::quietFill()).name(QColor::HexArgb),
                     qColor(Palette::secondaryText()).name(QColor::HexArgb)));
    });
}

void assistantDestructive(QPushButton* button) {
    followStyle(button, [button] {
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; }").arg(qColor(Palette::failed()).name()));
    });
}

QHBoxLayout* assistantLine(QWidget* host, int spacing = 8) {
    auto* line = new QHBoxLayout(host);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    return line;
}

}  // namespace

LocalModelsModel::Services localModelsServices(const SettingsServices& services) {
    PrototypeStore* store = services.store;
    LocalModelsModel::Services models;
    models.downloads = services.downloads;
    models.get = [store] { return store->settings().assistant.local; };
    models.set = [store](const LocalAssistant& local) {
        TovinSettings settings = store->settings();
        settings.assistant.local = local;
        store->setSettings(std::move(settings));
    };
    models.observeSettings = [store](std::function<void()> observer) {
        return store->observe(PrototypeStore::Field::settings, std::move(observer));
    };
    return models;
}

AssistantSettingsView::AssistantSettingsView(const SettingsServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      model_(std::make_unique<AssistantSettingsModel>(services)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    form_ = new GroupedForm;
    outer->addWidget(form_);

    // 1. Who thinks.
    who_ = form_->addSection();
    std::vector<QString> modes;
    for (const AssistantMode mode : kAssistantModes) {
        modes.push_back(assistantText(assistantModeLabel(mode)));
    }
    mode_ = new SegmentedChoice(modes);
    mode_->setOnPick(
        [this](int index) { model_->setMode(kAssistantModes[static_cast<std::size_t>(index)]); });
    who_->addRow(assistantText(loc("Who thinks")), mode_);

    // 2–4. What the choice brings: swapped as the choice changes.
    modeContent_ = new QWidget;
    modeColumn_ = new QVBoxLayout(modeContent_);
    modeColumn_->setContentsMargins(0, 0, 0, 0);
    modeColumn_->setSpacing(20);
    form_->addSection(modeContent_);
    buildOnline();
    buildWhich();

    // 5. Troubleshooting.
    FormSection* trouble = form_->addSection(
        assistantText(loc("Troubleshooting")),
        assistantText(loc("Show details adds a log to the right column of each task. The detailed "
                          "trace records everything Tovin sends and gets back on this computer, "
                          "for debugging. It never records keys, but it holds what tasks read, so "
                          "turn it off when you\u2019re done.")));
    details_ = new Switch;
    details_->setOnToggle([this](bool on) { model_->setShowsDetails(on); });
    trouble->addRow(assistantText(loc("Show details")), details_);
    trace_ = new Switch;
    trace_->setOnToggle([this](bool on) { model_->setTracing(on); });
    traceSwitchRow_ = trouble->addRow(assistantText(loc("Record a detailed trace")), trace_);
    auto* showFolder = assistantButton(loc("Show in Folder"), "showTraceFolder");
    connect(showFolder, &QPushButton::clicked, this, [this] { model_->showTraceFolder(); });
    traceFolderRow_ = trouble->addRow(assistantText(loc("Trace")), showFolder);

    // 6. Reasoning.
    FormSection* thinking = form_->addSection(
        assistantText(loc("Reasoning")),
        assistantText(loc("More thinking helps on hard tasks but is slower and costs more "
                          "online. Automatic leaves it to the assistant; some always think a "
                          "little. What it thought shows in the chat as Thought it through.")));
    std::vector<QString> levels;
    for (const Reasoning level : kAssistantLevels) {
        levels.push_back(assistantText(loc(AssistantSettings::reasoningLabel(level))));
    }
    reasoning_ = new PopUp(levels);
    reasoning_->setOnPick([this](int index) {
        model_->setReasoning(kAssistantLevels[static_cast<std::size_t>(index)]);
    });
    thinking->addRow(assistantText(loc("Thinking before acting")), reasoning_);
    std::vector<QString> waits;
    for (const auto& [label, seconds] : model_->firstWordChoices()) {
        waits.push_back(assistantText(label));
    }
    firstWord_ = new PopUp(waits);
    firstWord_->setObjectName("firstWord");
    firstWord_->setOnPick([this](int index) {
        const auto choices = model_->firstWordChoices();
        if (index >= 0 && index < static_cast<int>(choices.size())) {
            model_->setFirstWordSeconds(choices[static_cast<std::size_t>(index)].second);
        }
    });
    thinking->addRow(assistantText(loc("Wait for the first word")), firstWord_);

    // 7. Commands.
    FormSection* commandSection = form_->addSection(
        assistantText(loc("Commands")),
        assistantText(loc("Tovin can run programs to convert files or use tools a skill needs. "
                          "They run in a sandbox: only in Tovin\u2019s own workspace, your folders "
                          "read-only, no passwords or keys, and no internet unless you allow it "
                          "(once per task, or always).")));
    commands_ = new Switch;
    commands_->setOnToggle([this](bool on) { model_->setCommands(on); });
    commandSection->addRow(assistantText(loc("Run commands in a sandbox")), commands_);
    commandsOnline_ = new Switch;
    commandsOnline_->setOnToggle([this](bool on) { model_->setCommandsOnline(on); });
    commandSection->addRow(assistantText(loc("Let commands use the internet without asking")),
                           commandsOnline_);

    // 8. The online switch.
    onlineSwitch_ = form_->addSection({}, assistantText(loc("Applies to the next task.")));
    auto* switchBox = new QWidget;
    auto* switchLine = assistantLine(switchBox);
    turnOff_ = assistantButton(loc("Turn Off Online Assistant"), "turnOff");
    assistantDestructive(turnOff_);
    connect(turnOff_, &QPushButton::clicked, this, [this] { model_->turnOff(); });
    switchLine->addWidget(turnOff_);
    useOnline_ = assistantButton(loc("Use Online Assistant"), "useOnline");
    assistantProminent(useOnline_);
    connect(useOnline_, &QPushButton::clicked, this, [this] { model_->saveKey(); });
    switchLine->addWidget(useOnline_);
    switchLine->addStretch(1);
    onlineSwitch_->addRow(switchBox);

    // 9. Welcome.
    FormSection* welcome =
        form_->addSection({}, assistantText(BrowserWords::named(loc(
                                  "Go through setup again: how Tovin thinks, permissions, your "
                                  "Chrome and a first task. Your settings stay as they are."))));
    auto* welcomeBox = new QWidget;
    auto* welcomeLine = assistantLine(welcomeBox);
    auto* again = assistantButton(loc("Show Welcome Again\u2026"), "welcomeAgain");
    connect(again, &QPushButton::clicked, this, [this] { model_->showWelcomeAgain(); });
    welcomeLine->addWidget(again);
    welcomeLine->addStretch(1);
    welcome->addRow(welcomeBox);

    token_ = model_->observe([this] { redraw(); });
    redraw();
}

AssistantSettingsView::~AssistantSettingsView() = default;

void AssistantSettingsView::buildOnline() {
    online_ = new FormSection(assistantText(loc("Online assistant")), {});
    modeColumn_->addWidget(online_);
    std::vector<QString> names;
    for (const OnlineService service : kAssistantServices) {
        names.push_back(assistantText(OnlineServices::name(service)));
    }
    provider_ = new PopUp(names);
    provider_->setOnPick([this](int index) {
        model_->chooseService(kAssistantServices[static_cast<std::size_t>(index)]);
    });
    online_->addRow(assistantText(loc("Provider")), provider_);

    address_ = new QLineEdit;
    address_->setMinimumWidth(260);
    address_->setPlaceholderText(QStringLiteral("https://example.com/v1"));
    address_->setAccessibleName(assistantText(loc("Address")));
    connect(address_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setCustomURL(text.toStdString()); });
    addressRow_ = online_->addRow(assistantText(loc("Address")), address_);

    // The key row holds its three forms; one shows.
    auto* keyBox = new QWidget;
    auto* keyColumn = new QVBoxLayout(keyBox);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(6);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    keyTitle_ = new QLabel;
    keyTitle_->setTextFormat(Qt::PlainText);
    followStyle(keyTitle_, [this] { keyTitle_->setFont(qFont(Typography::body())); });
    titleLine->addWidget(keyTitle_, 0, Qt::AlignVCenter);
    entryForm_ = new QWidget;
    auto* entryLine = assistantLine(entryForm_);
    keyField_ = new MaskedField;
    connect(keyField_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        model_->setKeyDraft(typed.toStdString());
        redraw();
    });
    keyField_->setOnReturn([this] { model_->saveKey(); });
    entryLine->addWidget(keyField_, 1);
    titleLine->addWidget(entryForm_, 1);
    savedForm_ = new QWidget;
    auto* savedLine = assistantLine(savedForm_);
    savedLine->addStretch(1);
    auto* saved = new QLabel(assistantText(loc("Saved in your keyring")));
    followStyle(saved, [saved] { setTextColor(saved, qColor(Palette::secondaryText())); });
    savedLine->addWidget(saved, 0, Qt::AlignVCenter);
    auto* change = assistantButton(loc("Change Key\u2026"), "changeKey");
    connect(change, &QPushButton::clicked, this, [this] { model_->changeKey(); });
    savedLine->addWidget(change, 0, Qt::AlignVCenter);
    titleLine->addWidget(savedForm_, 1);
    keyColumn->addLayout(titleLine);

    noKeyWarning_ = new QWidget;
    auto* warningColumn = new QVBoxLayout(noKeyWarning_);
    warningColumn->setContentsMargins(0, 0, 0, 0);
    warningColumn->setSpacing(6);
    auto* warningLine = new QHBoxLayout;
    warningLine->setSpacing(6);
    auto* symbol = new QLabel;
    auto* warning =
        new QLabel(assistantText(loc("No key yet: tasks can\u2019t start until you add one.")));
    warning->setWordWrap(true);
    followStyle(noKeyWarning_, [symbol, warning] {
        const QColor failed = qColor(Palette::failed());
        symbol->setPixmap(Symbol::pixmap("exclamationmark.triangle.fill", 14, failed,
                                         symbol->devicePixelRatioF()));
        setTextColor(warning, failed);
    });
    warningLine->addWidget(symbol, 0, Qt::AlignTop);
    warningLine->addWidget(warning, 1);
    warningColumn->addLayout(warningLine);
    auto* linkLine = new QHBoxLayout;
    linkLine->setSpacing(8);
    keyLink_ = new LinkButton({}, [this] { model_->openKeyPage(); });
    linkLine->addWidget(keyLink_, 0, Qt::AlignVCenter);
    linkLine->addStretch(1);
    saveKey_ = assistantButton(loc("Save Key"), "saveKey");
    assistantProminent(saveKey_);
    connect(saveKey_, &QPushButton::clicked, this, [this] { model_->saveKey(); });
    linkLine->addWidget(saveKey_);
    warningColumn->addLayout(linkLine);
    keyColumn->addWidget(noKeyWarning_);

    changeButtons_ = new QWidget;
    auto* changeLine = assistantLine(changeButtons_);
    changeLine->addStretch(1);
    auto* cancel = assistantButton(loc("Cancel"), "cancelChange");
    connect(cancel, &QPushButton::clicked, this, [this] { model_->cancelChange(); });
    changeLine->addWidget(cancel);
    saveNewKey_ = assistantButton(loc("Save New Key"), "saveNewKey");
    assistantProminent(saveNewKey_);
    connect(saveNewKey_, &QPushButton::clicked, this, [this] { model_->saveKey(); });
    changeLine->addWidget(saveNewKey_);
    keyColumn->addWidget(changeButtons_);
    keyRow_ = online_->addRow(keyBox);
    keyRow_->setObjectName("keyRow");
}

void AssistantSettingsView::buildWhich() {
    which_ = new FormSection(assistantText(loc("Which assistant")), {});
    modeColumn_->addWidget(which_);

    auto* assistant = new QWidget;
    auto* assistantRow = assistantLine(assistant);
    modelField_ = new QLineEdit;
    modelField_->setMinimumWidth(220);
    modelField_->setAccessibleName(assistantText(loc("Assistant")));
    connect(modelField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setModel(text.toStdString()); });
    assistantRow->addWidget(modelField_, 1, Qt::AlignVCenter);
    suggestions_ = new QToolButton;
    suggestions_->setText(assistantText(loc("Suggestions")));
    suggestions_->setPopupMode(QToolButton::InstantPopup);
    suggestions_->setMenu(new QMenu(suggestions_));
    connect(suggestions_->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu* menu = suggestions_->menu();
        menu->clear();
        for (const bool cheap : {false, true}) {
            const std::vector<ModelSuggestion> group = model_->suggestions(cheap);
            if (group.empty()) {
                continue;
            }
            menu->addSection(assistantText(loc(cheap ? "Cheaper" : "Best")));
            for (const ModelSuggestion& suggestion : group) {
                QAction* entry = menu->addAction(
                    assistantText(AssistantSettingsModel::suggestionTitle(suggestion)), this,
                    [this, id = suggestion.id] { model_->setModel(id); });
                if (model_->isChosen(suggestion)) {
                    entry->setIcon(Symbol::icon("checkmark"));
                }
            }
        }
    });
    assistantRow->addWidget(suggestions_, 0, Qt::AlignVCenter);
    browseAll_ = assistantButton(loc("Browse All\u2026"), "browseAll");
    connect(browseAll_, &QPushButton::clicked, this, [this] { browseAll(); });
    assistantRow->addWidget(browseAll_, 0, Qt::AlignVCenter);
    which_->addRow(assistantText(loc("Assistant")), assistant);

    backups_ = new QWidget;
    auto* backupLines = new QVBoxLayout(backups_);
    backupLines->setContentsMargins(0, 0, 0, 0);
    backupLines->setSpacing(4);
    backupsRow_ = which_->addRow(assistantText(loc("Backups")), backups_);

    auto* connection = new QWidget;
    auto* connectionRow = assistantLine(connection);
    status_ = new CheckStatus;
    status_->textLabel()->setWordWrap(true);
    status_->textLabel()->setMaximumWidth(320);
    connectionRow->addWidget(status_, 1, Qt::AlignVCenter);
    check_ = assistantButton(loc("Check"), "check");
    connect(check_, &QPushButton::clicked, this, [this] { model_->runCheck(); });
    connectionRow->addWidget(check_, 0, Qt::AlignVCenter);
    which_->addRow(assistantText(loc("Connection")), connection);
}

void AssistantSettingsView::browseAll() {
    if (catalogue_ != nullptr) {
        return;
    }
    auto* sheet = new AssistantCatalogSheet(AssistantCatalogModel::fromSettings(services_), this);
    catalogue_ = sheet;
    connect(sheet, &QObject::destroyed, this, [this] { catalogue_ = nullptr; });
    sheet->open();
}

void AssistantSettingsView::showMode() {
    const AssistantMode mode = model_->mode();
    if (modeShown_ && mode == shownMode_) {
        return;
    }
    modeShown_ = true;
    shownMode_ = mode;
    if (localPart_ != nullptr) {
        localPart_->hide();
        localPart_->deleteLater();
        localPart_ = nullptr;
    }
    if (mode == AssistantMode::onThisComputer && services_.downloads) {
        localPart_ = new LocalModelsView(localModelsServices(services_), false);
    } else if (mode == AssistantMode::advanced) {
        localPart_ = new LocalAssistantSetup(LocalAssistantSetupModel::fromSettings(services_),
                                             assistantText(model_->appFooter()));
    }
    if (localPart_ != nullptr) {
        modeColumn_->insertWidget(0, localPart_);
    }
    online_->setVisible(mode == AssistantMode::online);
    which_->setVisible(mode == AssistantMode::online);
}

void AssistantSettingsView::redrawBackups() {
    const std::vector<std::string>& backups = model_->backups();
    if (backupsDrawn_ && backups == shownBackups_) {
        return;
    }
    backupsDrawn_ = true;
    shownBackups_ = backups;
    auto* column = static_cast<QVBoxLayout*>(backups_->layout());
    // A line's remove button may be the one whose click is running: lines go once it returned.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    backups_->updateGeometry();
    if (backups.empty()) {
        auto* none = new QLabel(assistantText(loc("None")));
        followStyle(none, [none] { setTextColor(none, qColor(Palette::secondaryText())); });
        column->addWidget(none, 0, Qt::AlignRight);
        return;
    }
    for (const std::string& id : backups) {
        auto* line = new QWidget;
        auto* row = assistantLine(line, 4);
        auto* name = new QLabel(assistantText(id));
        name->setTextFormat(Qt::PlainText);
        row->addWidget(name, 0, Qt::AlignVCenter);
        auto* remove = new QToolButton;
        remove->setAutoRaise(true);
        remove->setIcon(Symbol::icon("minus.circle"));
        remove->setIconSize(QSize(16, 16));
        remove->setAccessibleName(assistantText(loc("Remove ") + id));
        remove->setToolTip(remove->accessibleName());
        connect(remove, &QToolButton::clicked, this, [this, id] { model_->removeBackup(id); });
        row->addWidget(remove, 0, Qt::AlignVCenter);
        column->addWidget(line, 0, Qt::AlignRight);
    }
}

void AssistantSettingsView::redraw() {
    const AssistantSettingsModel& model = *model_;
    const AssistantMode mode = model.mode();
    mode_->setCurrent(assistantIndexOf(kAssistantModes, mode));
    who_->setFooter(assistantText(model.modeFooter()));
    showMode();
    if (auto* setup = dynamic_cast<LocalAssistantSetup*>(localPart_)) {
        setup->setFooter(assistantText(model.appFooter()));
    }

    provider_->setCurrent(assistantIndexOf(kAssistantServices, model.service()));
    addressRow_->setVisible(model.showsAddress());
    if (address_->text().toStdString() != model.assistant().customURL) {
        address_->setText(assistantText(model.assistant().customURL));
    }
    keyTitle_->setText(assistantText(model.keyLabel()));
    entryForm_->setVisible(model.showsKeyField());
    savedForm_->setVisible(!model.showsKeyField());
    keyField_->setPlaceholderText(assistantText(model.keyHint()));
    keyField_->setAccessibleName(assistantText(model.keyLabel()));
    if (keyField_->text().toStdString() != model.keyDraft()) {
        keyField_->setText(assistantText(model.keyDraft()));
    }
    noKeyWarning_->setVisible(!model.hasKey());
    const std::optional<std::string> link = model.keyLink();
    keyLink_->setVisible(link.has_value());
    keyLink_->setText(assistantText(link.value_or(std::string())));
    saveKey_->setEnabled(model.canSaveKey());
    changeButtons_->setVisible(model.changingKey());
    saveNewKey_->setEnabled(model.canSaveKey());
    online_->setFooter(assistantText(model.onlineFooter()));

    if (modelField_->text().toStdString() != model.model()) {
        modelField_->setText(assistantText(model.model()));
    }
    modelField_->setPlaceholderText(assistantText(model.modelPlaceholder()));
    suggestions_->setVisible(model.showsSuggestions());
    browseAll_->setVisible(model.showsBrowseAll());
    backupsRow_->setVisible(model.showsBackups());
    redrawBackups();
    status_->set(model.check());
    check_->setEnabled(model.canCheck());
    which_->setFooter(assistantText(model.whichFooter()));

    details_->setOn(model.showsDetails());
    traceSwitchRow_->setVisible(model.showsTraceSwitch());
    trace_->setOn(model.tracing());
    traceFolderRow_->setVisible(model.tracing());
    reasoning_->setCurrent(assistantIndexOf(kAssistantLevels, model.assistant().reasoning));
    const auto waits = model.firstWordChoices();
    firstWord_->setItemText(0, assistantText(waits.front().first));
    int wait = -1;
    for (std::size_t i = 0; i < waits.size(); ++i) {
        if (waits[i].second == model.firstWordSeconds()) {
            wait = static_cast<int>(i);
        }
    }
    firstWord_->setCurrent(wait);
    commands_->setOn(model.commands());
    commandsOnline_->setOn(model.commandsOnline());
    commandsOnline_->setEnabled(model.commands());

    onlineSwitch_->setVisible(mode == AssistantMode::online);
    turnOff_->setVisible(model.hasKey());
    useOnline_->setVisible(!model.hasKey());
    useOnline_->setEnabled(model.canSaveKey());
}

QWidget* makeAssistantSettings(const SettingsServices& services) {
    if (services.store == nullptr || services.onlineKeys == nullptr) {
        return settingsStandIn();
    }
    return new AssistantSettingsView(services);
}

}  // namespace tovin
