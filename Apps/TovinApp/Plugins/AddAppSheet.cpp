#include "TovinApp/Plugins/AddAppSheet.h"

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

QString addAppSheetText(std::string_view text) {
    return QString::fromStdString(loc(text));
}

QString addAppPlainText(const std::string& text) {
    return QString::fromStdString(text);
}

QLineEdit* addAppSheetField(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setMinimumWidth(220);
    return field;
}

}  // namespace

AddAppSheet::AddAppSheet(AddAppSheetModel::Services services, AddAppSheetModel::OnAdd onAdd,
                         QWidget* parent)
    : Sheet(parent, 460),
      model_(std::make_shared<AddAppSheetModel>(std::move(services), std::move(onAdd))) {
    setWindowTitle(addAppSheetText("Add an App"));
    form_ = new GroupedForm;
    main_ = form_->addSection();
    kind_ = new SegmentedChoice({addAppSheetText("Command"), addAppSheetText("Web address")});
    kind_->setCurrent(0);
    main_->addRow(addAppSheetText("Kind"), kind_);
    name_ = addAppSheetField(addAppSheetText("Calendar"));
    main_->addRow(addAppSheetText("Name"), name_);
    command_ = addAppSheetField(QStringLiteral("npx -y some-app-server"));
    commandRow_ = main_->addRow(addAppSheetText("Command"), command_);
    address_ = addAppSheetField(QStringLiteral("https://example.com/assistant"));
    addressRow_ = main_->addRow(addAppSheetText("Address"), address_);
    access_ =
        new PopUp({addAppSheetText("None"), addAppSheetText("Key"), addAppSheetText("Sign in")});
    access_->setCurrent(0);
    accessRow_ = main_->addRow(addAppSheetText("Access"), access_);

    commandKey_ = form_->addSection(addAppSheetText("Key (optional)"));
    secretName_ = addAppSheetField(QStringLiteral("API_KEY"));
    commandKey_->addRow(addAppSheetText("Key name"), secretName_);
    secret_ = new MaskedField;
    secret_->setMinimumWidth(220);
    // One key field for both kinds: it moves between the two key sections.
    commandKey_->addRow(addAppSheetText("Key"), new QWidget);
    webKey_ = form_->addSection(addAppSheetText("Key"));
    webKey_->addRow(addAppSheetText("Key"), new QWidget);
    column()->addWidget(form_);
    problem_ = new ProblemRow;
    column()->addWidget(problem_);

    QPushButton* confirm = addButtons(addAppSheetText("Cancel"), addAppSheetText("Add"));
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
    main_->setFooter(command
                         ? addAppSheetText("The command the app’s maker gives for connecting it to "
                                           "assistants.")
                         : addAppSheetText("The app’s server address from its maker. Sign in opens "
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
    secret_->setPlaceholderText(webKey ? addAppSheetText("Sent as a Bearer header") : QString());
    problem_->setText(model_->problem() ? addAppPlainText(loc(*model_->problem())) : QString());
    confirmButton()->setEnabled(model_->canAdd());
    confirmButton()->setText(model_->working() ? addAppSheetText("Waiting for sign-in…")
                                               : addAppSheetText("Add"));
    adjustSize();
}

}  // namespace tovin
