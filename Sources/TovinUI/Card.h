#pragma once

#include <QPainterPath>
#include <QWidget>

class QPainter;

// The card surface that most of the interface sits on, and its outline under increased contrast.
namespace tovin {

// The rounded shape of a card of `radius` in `frame` (a radius of 0 is square).
QPainterPath cardShape(const QRectF& frame, double radius);

// Fills `frame` as a card surface: the bubble colour in the rounded shape, with no padding, no
// shadow and no clipping.
void paintCardSurface(QPainter& painter, const QRectF& frame, double radius);

// The outline of a card while the desktop asks for increased contrast: 1 point of the main text
// colour lying wholly inside `frame`, following the fill's edge; nothing otherwise.
void paintContrastBorder(QPainter& painter, const QRectF& frame, double radius,
                         bool increasedContrast);

// The outline as a view of its own, laid over a rounded frame of the caller's. It follows the
// appearance live and lets every mouse event through to what lies below.
class ContrastBorder final : public QWidget {
  public:
    explicit ContrastBorder(double radius, QWidget* parent = nullptr);

    double radius() const { return radius_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double radius_;
};

// A view on the card surface: the content fills the card's frame (callers pad it themselves) and
// the outline lies over it.
class Card final : public QWidget {
  public:
    Card(QWidget* content, double radius, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* content_;
    double radius_;
    ContrastBorder* border_;
};

// Puts `content` on a card of `radius` (Radius::card for panels and help cards).
Card* card(QWidget* content, double radius);

}  // namespace tovin
