#include "TovinUI/Results/FilePreviewButton.h"

#include "TovinUI/Results/MarkdownPreview.h"
#include "TovinUI/Results/PreviewFiles.h"
#include "TovinUI/Results/QuickLookPanel.h"
#include "TovinUI/Symbol.h"

namespace tovin {

FilePreviewButton::FilePreviewButton(const Url& file, QWidget* parent)
    : QToolButton(parent), file_(file) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIcon(Symbol::icon("eye"));
    setText(QStringLiteral("Preview"));
    setAccessibleName(QStringLiteral("Preview"));
    setToolTip(QStringLiteral("Preview in Tovin"));
    connect(this, &QToolButton::clicked, this, [this] { preview(); });
}

void FilePreviewButton::preview() {
    if (previewfiles::isMarkdownFile(file_)) {
        if (!sheet_) {
            sheet_ = MarkdownPreview::present(file_, this);
        }
    } else if (!panel_) {
        panel_ = QuickLookPanel::present(file_, {}, this);
    }
}

}  // namespace tovin
