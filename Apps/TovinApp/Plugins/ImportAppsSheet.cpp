#include "TovinApp/Plugins/ImportAppsSheet.h"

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

QString importSheetText(std::string_view text) {
    return QString::fromStdString(loc(text));
}

QString importPlainText(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

ImportAppsSheet::ImportAppsSheet(std::vector<MCPImport::Found> found,
                                 std::function<void(const std::vector<MCPImport::Found>&)> onImport,
                                 QWidget* parent)
    : Sheet(parent, 460), model_(std::move(found)) {
    setWindowTitle(importSheetText("Import apps"));
    auto* form = new GroupedForm;
    FormSection* section = form->addSection(
        importSheetText("Import apps"),
        importSheetText(
            "Tovin asks before anything these apps would send, buy, delete, post or submit."));
    column()->addWidget(form);
    QPushButton* confirm = addButtons(importSheetText("Cancel"), importSheetText("Import"));
    if (model_.found().empty()) {
        empty_ = new QLabel(importSheetText("No apps found in Claude, Cursor or VS Code."));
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
        auto* title = new QLabel(importPlainText(ImportAppsSheetModel::title(entry)));
        title->setTextFormat(Qt::PlainText);
        auto* detail = new QLabel(importPlainText(ImportAppsSheetModel::detail(entry)));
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
