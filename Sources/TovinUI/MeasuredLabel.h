#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSizePolicy>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace tovin {

// A text label that lays its text out once for each question. Qt's label lays its text out again
// at every height asked for a width, and again for its hints after each font or layout event,
// even when nothing it measures has changed; a window's first layout asks a wrapped label many
// times. This label keeps its answers while everything they depend on stays as it was: the text
// and its format, the font, the wrapping and alignment, the margins, indent and frame, the
// largest size, the size policy and the screen's resolution. A label showing a picture or a
// movie is measured by Qt's label every time.
//
// Threads: the main thread only.
class MeasuredLabel : public QLabel {
  public:
    explicit MeasuredLabel(const QString& text = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    struct Measured {
        QString text;
        QFont font;
        Qt::TextFormat format = Qt::AutoText;
        bool wrap = false;
        Qt::Alignment alignment;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        int frame = 0;
        QSize maximum;
        QSizePolicy policy;
        qreal dpi = 0;

        friend bool operator==(const Measured&, const Measured&) = default;
    };

    // Whether the kept answers hold; forgets them when they no longer do.
    bool keeps() const;
    void forget() const;

    mutable std::optional<Measured> measured_;
    mutable std::optional<QSize> sizeHint_;
    mutable std::optional<QSize> minimumSizeHint_;
    // Heights for the last widths asked, the oldest replaced first.
    mutable std::array<std::pair<int, int>, 4> heights_{};
    mutable std::size_t heightCount_ = 0;
    mutable std::size_t nextHeight_ = 0;
};

}  // namespace tovin
