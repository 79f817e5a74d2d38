#include "TovinApp/Settings/MemorySettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "TovinApp/Settings/SettingsServices.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/CheckStatus.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Form/Switch.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

QString words(const std::string& key) {
    return QString::fromStdString(loc(key));
}

QLabel* quietLine(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    followStyle(label, [label] { setTextColor(label, qColor(Palette::secondaryText())); });
    return label;
}

}  // namespace

MemorySettingsView::MemorySettingsView(const SettingsServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      model_(std::make_unique<MemorySettingsModel>(services)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    form_ = new GroupedForm(this);
    column->addWidget(form_);

    // Where memory is kept.
    FormSection* first = form_->addSection(
        {}, words("Tovin remembers only what you tell it or tap Remember on, never what pages or "
                  "files say. Where memory is kept applies the next time Tovin opens."));
    enabled_ = new Switch;
    enabled_->setOnToggle([this](bool on) { model_->setEnabled(on); });
    first->addRow(words("Remember facts about me"), enabled_);
    place_ = new PopUp({words("On this computer"), words("On my Qdrant server")});
    place_->setOnPick([this](int index) {
        model_->setPlace(index == 1 ? MemorySettings::Place::qdrant
                                    : MemorySettings::Place::thisComputer);
    });
    first->addRow(words("Keep memory"), place_);
    auto* show = new QPushButton(words("Show Memories\u2026"));
    show->setAutoDefault(false);
    connect(show, &QPushButton::clicked, this, [this] {
        if (services_.openWindow) {
            services_.openWindow("memory");
        }
    });
    first->addRow(words("What Tovin remembers"), show);

    // The server.
    serverSection_ = form_->addSection(
        words("Qdrant server"),
        words("Self-hosted or Qdrant Cloud, over https. Tovin keeps its data in tovin_memories "
              "and tovin_episodes."));
    server_ = new QLineEdit;
    server_->setPlaceholderText(QStringLiteral("https://qdrant.example.com:6333"));
    server_->setMinimumWidth(280);
    server_->setText(QString::fromStdString(model_->memory().server));
    connect(server_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setServer(text.toStdString()); });
    serverSection_->addRow(words("Server"), server_);

    auto* saved = new QWidget;
    auto* savedLine = new QHBoxLayout(saved);
    savedLine->setContentsMargins(0, 0, 0, 0);
    savedLine->addWidget(quietLine(words("Saved in your keyring")));
    auto* remove = new QPushButton(words("Remove Key"));
    remove->setObjectName("removeKey");
    remove->setAutoDefault(false);
    followStyle(remove, [remove] {
        QPalette palette = remove->palette();
        palette.setColor(QPalette::ButtonText, qColor(Palette::failed()));
        remove->setPalette(palette);
    });
    connect(remove, &QPushButton::clicked, this, [this] { model_->removeKey(); });
    savedLine->addWidget(remove);
    savedKeyRow_ = serverSection_->addRow(words("Key"), saved);

    auto* entry = new QWidget;
    auto* entryColumn = new QVBoxLayout(entry);
    entryColumn->setContentsMargins(0, 0, 0, 0);
    key_ = new MaskedField(words("Qdrant API key"));
    key_->setMinimumWidth(280);
    key_->setAccessibleName(words("Key"));
    connect(key_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setKey(text.toStdString()); });
    key_->setOnReturn([this] {
        model_->setKey(key_->text().toStdString());
        model_->saveKey();
    });
    entryColumn->addWidget(key_);
    keyProblem_ = new ProblemRow;
    entryColumn->addWidget(keyProblem_);
    keyRow_ = serverSection_->addRow(words("Key"), entry);

    auto* connection = new QWidget;
    auto* connectionLine = new QHBoxLayout(connection);
    connectionLine->setContentsMargins(0, 0, 0, 0);
    connectionLine->setSpacing(8);
    status_ = new CheckStatus;
    connectionLine->addWidget(status_, 0, Qt::AlignVCenter);
    check_ = new QPushButton(words("Check"));
    check_->setAutoDefault(false);
    connect(check_, &QPushButton::clicked, this, [this] { model_->runCheck(); });
    connectionLine->addWidget(check_, 0, Qt::AlignVCenter);
    serverSection_->addRow(words("Connection"), connection);

    // The facts.
    facts_ = form_->addSection(words("What Tovin remembers"), {});

    token_ = model_->observe([this] { redraw(); });
    redraw();
}

MemorySettingsView::~MemorySettingsView() = default;

void MemorySettingsView::redraw() {
    const MemorySettings& memory = model_->memory();
    enabled_->setOn(memory.enabled);
    place_->setCurrent(memory.place == MemorySettings::Place::qdrant ? 1 : 0);
    place_->setEnabled(model_->placeEnabled());
    serverSection_->setVisible(model_->showsServer());
    if (!server_->hasFocus() && server_->text().toStdString() != memory.server) {
        server_->setText(QString::fromStdString(memory.server));
    }
    savedKeyRow_->setVisible(model_->hasKey());
    keyRow_->setVisible(!model_->hasKey());
    if (key_->text().toStdString() != model_->key()) {
        key_->setText(QString::fromStdString(model_->key()));
    }
    keyProblem_->setText(QString::fromStdString(model_->keyProblem()));
    status_->set(model_->check());
    check_->setEnabled(model_->check().kind != CheckState::Kind::checking);
    redrawFacts();
    if (model_->confirmingForget() && confirmation_ == nullptr) {
        askToForget();
    }
}

void MemorySettingsView::redrawFacts() {
    std::vector<Uuid> ids;
    for (const MemoryItem& fact : model_->facts()) {
        ids.push_back(fact.id);
    }
    if (ids == factIds_ && factsDrawn_ == model_->facts().size()) {
        return;
    }
    factIds_ = ids;
    factsDrawn_ = ids.size();
    facts_->removeRows();
    if (model_->facts().empty()) {
        facts_->addRow(quietLine(words("Nothing remembered yet.")));
        return;
    }
    for (const MemoryItem& fact : model_->facts()) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* text = new QLabel(QString::fromStdString(fact.text));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        auto* forget = new QToolButton;
        forget->setAutoRaise(true);
        forget->setAccessibleName(words("Forget"));
        forget->setToolTip(words("Forget"));
        forget->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; }"));
        followStyle(forget, [forget] {
            forget->setIcon(
                QIcon(Symbol::pixmap("minus.circle", 16, qColor(Palette::secondaryText()),
                                     forget->devicePixelRatioF())));
        });
        const Uuid id = fact.id;
        connect(forget, &QToolButton::clicked, this, [this, id] {
            // After the click: forgetting redraws the list, and this button with it.
            QMetaObject::invokeMethod(
                this, [this, id] { model_->forget(id); }, Qt::QueuedConnection);
        });
        line->addWidget(forget, 0, Qt::AlignVCenter);
        facts_->addRow(row);
    }
    auto* everything = new QPushButton(words("Forget Everything\u2026"));
    everything->setObjectName("forgetEverything");
    everything->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    everything->setAutoDefault(false);
    followStyle(everything, [everything] {
        QPalette palette = everything->palette();
        palette.setColor(QPalette::ButtonText, qColor(Palette::failed()));
        everything->setPalette(palette);
    });
    connect(everything, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { model_->askToForgetEverything(); }, Qt::QueuedConnection);
    });
    facts_->addRow(everything);
}

void MemorySettingsView::askToForget() {
    confirmation_ = new QMessageBox(
        QMessageBox::Warning, words("Forget everything Tovin remembers about you?"),
        words("Forget everything Tovin remembers about you?"), QMessageBox::NoButton, this);
    confirmation_->setTextFormat(Qt::PlainText);
    confirmation_->setInformativeText(words("This can\u2019t be undone."));
    QPushButton* forget =
        confirmation_->addButton(words("Forget Everything"), QMessageBox::DestructiveRole);
    forget->setObjectName("forgetConfirmed");
    QPushButton* cancel = confirmation_->addButton(words("Cancel"), QMessageBox::RejectRole);
    confirmation_->setDefaultButton(cancel);
    confirmation_->setWindowModality(Qt::WindowModal);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    connect(confirmation_, &QMessageBox::finished, this, [this, forget] {
        const bool confirmed = confirmation_->clickedButton() == forget;
        confirmation_ = nullptr;
        model_->answerForgetEverything(confirmed);
    });
    confirmation_->open();
}

}  // namespace tovin
