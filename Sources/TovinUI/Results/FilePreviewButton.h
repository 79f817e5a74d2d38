#pragma once

#include <QPointer>
#include <QToolButton>

#include "TovinPlatform/Core/Url.h"
#include "TovinUI/Results/MarkdownPreview.h"
#include "TovinUI/Results/QuickLookPanel.h"

namespace tovin {

// The eye button next to a file: a Markdown file opens in the Markdown sheet, any other file in
// the quick-look panel. Each button has its own panel and sheet, gone again once closed.
//
// Threads: the main thread only.
class FilePreviewButton final : public QToolButton {
  public:
    explicit FilePreviewButton(const Url& file, QWidget* parent = nullptr);

    const Url& file() const { return file_; }
    // The panel or sheet open now, if any.
    QuickLookPanel* panel() const { return panel_; }
    MarkdownPreview* sheet() const { return sheet_; }

  private:
    void preview();

    Url file_;
    QPointer<QuickLookPanel> panel_;
    QPointer<MarkdownPreview> sheet_;
};

}  // namespace tovin
