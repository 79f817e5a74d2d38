#pragma once

#include "TovinUI/MeasuredLabel.h"

namespace tovin {

// A word-wrapped plain label that keeps its least height to what its lines need at the width it
// has. Qt's box layouts pass no height for a width up from a wrapped label, and squeeze its later
// lines away once the window is short; this label makes its need its minimum instead, so the
// window grows or its page scrolls. It measures its text as a MeasuredLabel does.
//
// Threads: the main thread only.
class WrappedLabel final : public MeasuredLabel {
  public:
    explicit WrappedLabel(const QString& text = {}, QWidget* parent = nullptr);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void fit();

    bool refit_ = false;  // the font changed while out of sight
};

}  // namespace tovin
