#include "TovinMac/Plugins/PluginSheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Form/SegmentedChoice.h"
#include "TovinUI/Form/Switch.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

QString sheetText(std::string_view text) {
    return QString::fromStdString(loc(text));
}

QString plainText(const std::string& text) {
    return QString::fromStdString(text);
}

QLineEdit* sheetField(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setMinimumWidth(220);
    return field;
}

}  // namespace

// ---- ConnectAppSheet

ConnectAppSheet::ConnectAppSheet(const CatalogApp& app,
                                 std::function<void(const std::string&)> onConnect,
                                 std::function<void(std::string_view)> openAddress, QWidget* parent)
    : Sheet(parent, 440), model_(app) {
    setWindowTitle(plainText(model_.title()));
    auto* form = new GroupedForm;
    section_ = form->addSection(plainText(model_.title()), sheetText(model_.footer()));
    field_ = new MaskedField(plainText(model_.placeholder()));
    section_->addRow(sheetText("Key"), field_);
    if (const auto help = model_.helpLink()) {
        link_ = new LinkButton(plainText(*help), [address = *app.keyHelp, openAddress] {
            if (openAddress) {
                openAddress(address);
            }
        });
        section_->addRow(link_);
    }
    column()->addWidget(form);
    QPushButton* confirm = addButtons(sheetText("Cancel"), sheetText("Connect"));
    confirm->setEnabled(false);
    connect(field_, &QLineEdit::textChanged, this, [this, confirm](const QString& typed) {
        model_.setKey(typed.toStdString());
        confirm->setEnabled(model_.canConnect());
    });
    connect(confirm, &QPushButton::clicked, this, [this, onConnect = std::move(onConnect)] {
        model_.setKey(field_->text().toStdString());
        if (!model_.canConnect()) {
            return;
        }
        const std::string key = model_.handedKey();
        accept();
        onConnect(key);
    });
}

// ---- AddAppSheet

AddAppSheet::AddAppSheet(AddAppSheetModel::Services services, AddAppSheetModel::OnAdd onAdd,
                         QWidget* parent)
    : Sheet(parent, 460),
      model_(std::make_shared<AddAppSheetModel>(std::move(services), std::move(onAdd))) {
    setWindowTitle(sheetText("Add an App"));
    form_ = new GroupedForm;
    main_ = form_->addSection();
    kind_ = new SegmentedChoice({sheetText("Command"), sheetText("Web address")});
    kind_->setCurrent(0);
    main_->addRow(sheetText("Kind"), kind_);
    name_ = sheetField(sheetText("Calendar"));
    main_->addRow(sheetText("Name"), name_);
    command_ = sheetField(QStringLiteral("npx -y some-app-server"));
    commandRow_ = main_->addRow(sheetText("Command"), command_);
    address_ = sheetField(QStringLiteral("https://example.com/assistant"));
    addressRow_ = main_->addRow(sheetText("Address"), address_);
    access_ = new PopUp({sheetText("None"), sheetText("Key"), sheetText("Sign in")});
    access_->setCurrent(0);
    accessRow_ = main_->addRow(sheetText("Access"), access_);

    commandKey_ = form_->addSection(sheetText("Key (optional)"));
    secretName_ = sheetField(QStringLiteral("API_KEY"));
    commandKey_->addRow(sheetText("Key name"), secretName_);
    secret_ = new MaskedField;
    secret_->setMinimumWidth(220);
    // One key field for both kinds: it moves between the two key sections.
    commandKey_->addRow(sheetText("Key"), new QWidget);
    webKey_ = form_->addSection(sheetText("Key"));
    webKey_->addRow(sheetText("Key"), new QWidget);
    column()->addWidget(form_);
    problem_ = new ProblemRow;
    column()->addWidget(problem_);

    QPushButton* confirm = addButtons(sheetText("Cancel"), sheetText("Add"));
    const auto edited = [this] {
        model_->name = name_->text().toStdString();
        model_->command = command_->text().toStdString();
        model_->address = address_->text().toStdString();
        model_->secretName = secretName_->text().toStdString();
        model_->secret = secret_->text().toStdString();
        redraw();
    };
    for (QLineEdit* field :
         {name_, command_, address_, secretName_, static_cast<QLineEdit*>(secret_)}) {
        connect(field, &QLineEdit::textChanged, this, edited);
    }
    kind_->setOnPick([this](int index) {
        model_->kind = index == 0 ? AddAppSheetModel::Kind::command : AddAppSheetModel::Kind::web;
        redraw();
    });
    access_->setOnPick([this](int index) {
        model_->access = static_cast<AddAppSheetModel::Access>(index);
        redraw();
    });
    connect(confirm, &QPushButton::clicked, this, [this] {
        if (model_->add()) {
            accept();
        } else {
            redraw();
        }
    });
    // The window may be gone when a sign-in ends; the model lives on with the sign-in.
    QPointer<AddAppSheet> self(this);
    model_->setOnSignInEnded([self](bool closed) {
        if (self == nullptr) {
            return;
        }
        if (closed) {
            self->accept();
        } else {
            self->redraw();
        }
    });
    redraw();
}

void AddAppSheet::redraw() {
    const bool command = model_->kind == AddAppSheetModel::Kind::command;
    commandRow_->setVisible(command);
    addressRow_->setVisible(!command);
    accessRow_->setVisible(!command);
    main_->setFooter(command ? sheetText("The command the app’s maker gives for connecting it to "
                                         "assistants.")
                             : sheetText("The app’s server address from its maker. Sign in opens "
                                         "the app’s own page in your browser."));
    const bool webKey = !command && model_->access == AddAppSheetModel::Access::key;
    commandKey_->setVisible(command);
    webKey_->setVisible(webKey);
    // The one key field sits in whichever key section shows.
    FormSection* holder = command ? commandKey_ : webKey_;
    FormRow* keyRow = holder->rows().back();
    if (keyRow->control() != nullptr && keyRow->control()->layout() == nullptr) {
        auto* box = new QHBoxLayout(keyRow->control());
        box->setContentsMargins(0, 0, 0, 0);
        (void)box;
    }
    keyRow->control()->layout()->addWidget(secret_);
    secret_->setPlaceholderText(webKey ? sheetText("Sent as a Bearer header") : QString());
    problem_->setText(model_->problem() ? plainText(loc(*model_->problem())) : QString());
    confirmButton()->setEnabled(model_->canAdd());
    confirmButton()->setText(model_->working() ? sheetText("Waiting for sign-in…")
                                               : sheetText("Add"));
    adjustSize();
}

// ---- ImportAppsSheet

ImportAppsSheet::ImportAppsSheet(std::vector<MCPImport::Found> found,
                                 std::function<void(const std::vector<MCPImport::Found>&)> onImport,
                                 QWidget* parent)
    : Sheet(parent, 460), model_(std::move(found)) {
    setWindowTitle(sheetText("Import apps"));
    auto* form = new GroupedForm;
    FormSection* section = form->addSection(
        sheetText("Import apps"),
        sheetText(
            "Tovin asks before anything these apps would send, buy, delete, post or submit."));
    column()->addWidget(form);
    QPushButton* confirm = addButtons(sheetText("Cancel"), sheetText("Import"));
    if (model_.found().empty()) {
        empty_ = new QLabel(sheetText("No apps found in Claude, Cursor or VS Code."));
        empty_->setWordWrap(true);
        followStyle(empty_,
                    [label = empty_] { setTextColor(label, qColor(Palette::secondaryText())); });
        section->addRow(empty_);
    }
    for (const MCPImport::Found& entry : model_.found()) {
        auto* texts = new QWidget;
        auto* lines = new QVBoxLayout(texts);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        auto* title = new QLabel(plainText(ImportAppsSheetModel::title(entry)));
        title->setTextFormat(Qt::PlainText);
        auto* detail = new QLabel(plainText(ImportAppsSheetModel::detail(entry)));
        detail->setTextFormat(Qt::PlainText);
        followStyle(detail, [detail] {
            detail->setFont(qFont(Typography::caption()));
            setTextColor(detail, qColor(Palette::secondaryText()));
        });
        lines->addWidget(title);
        lines->addWidget(detail);
        auto* toggle = new Switch;
        toggle->setOn(true);
        toggle->setAccessibleName(title->text());
        const std::string id = entry.id();
        toggle->setOnToggle([this, id, confirm](bool on) {
            model_.setChosen(id, on);
            confirm->setEnabled(model_.canImport());
        });
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(texts, 1);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        section->addRow(line);
        toggles_.push_back(toggle);
    }
    confirm->setEnabled(model_.canImport());
    connect(confirm, &QPushButton::clicked, this, [this, onImport = std::move(onImport)] {
        if (!model_.canImport()) {
            return;
        }
        const std::vector<MCPImport::Found> chosen = model_.chosen();
        accept();
        onImport(chosen);
    });
}

}  // namespace tovin
