#include "TovinApp/Plugins/ConnectAppSheet.h"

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

QString connectSheetText(std::string_view text) {
    return QString::fromStdString(loc(text));
}

QString connectPlainText(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

ConnectAppSheet::ConnectAppSheet(const CatalogApp& app,
                                 std::function<void(const std::string&)> onConnect,
                                 std::function<void(std::string_view)> openAddress, QWidget* parent)
    : Sheet(parent, 440), model_(app) {
    setWindowTitle(connectPlainText(model_.title()));
    auto* form = new GroupedForm;
    section_ =
        form->addSection(connectPlainText(model_.title()), connectSheetText(model_.footer()));
    field_ = new MaskedField(connectPlainText(model_.placeholder()));
    section_->addRow(connectSheetText("Key"), field_);
    if (const auto help = model_.helpLink()) {
        link_ = new LinkButton(connectPlainText(*help), [address = *app.keyHelp, openAddress] {
            if (openAddress) {
                openAddress(address);
            }
        });
        section_->addRow(link_);
    }
    column()->addWidget(form);
    QPushButton* confirm = addButtons(connectSheetText("Cancel"), connectSheetText("Connect"));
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

}  // namespace tovin
