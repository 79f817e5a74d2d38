#pragma once

#include <QString>
#include <QWidget>

#include "TovinUI/Tokens.h"

class QVariantAnimation;

namespace tovin {

// One line of plain text, never wrapped: a text too long for the width is shortened with "…"
// at its end or in its middle. With `fades` set, a new text crossfades with the old one under
// the standard motion (at once while the desktop asks for reduced motion). Texts are never read
// as markup. The font and colour are the widget's own (setFont, setTextColor).
//
// Threads: the main thread only.
class TextLine final : public QWidget {
  public:
    enum class Elide { end, middle };

    explicit TextLine(QString text = {}, Elide elide = Elide::end, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    void setFades(bool fades) { fades_ = fades; }
    // The crossfade's timing; the standard motion unless set.
    void setFadeMotion(Animation motion) { fadeMotion_ = motion; }
    // Whether an old text is still fading out.
    bool isFading() const;
    // The text as drawn in the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString elided(const QString& text) const;

    QString text_;
    QString previous_;
    Elide elide_;
    bool fades_ = false;
    Animation fadeMotion_ = Motion::standard();
    double progress_ = 1;
    QVariantAnimation* fade_ = nullptr;
};

}  // namespace tovin
