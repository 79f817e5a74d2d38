#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

#include "TovinPlatform/Concurrency/Clock.h"

class QColor;
class QPainter;
class QRect;
class QWidget;

// A band of light that sweeps again and again from the leading to the trailing edge across a
// view's drawing, to show that work is going on. It lights only what the view draws (the glyphs
// of its text), never the space around them: the view's content is drawn on a transparent layer
// first, and the band, cut to the content's own coverage, is laid over it. The band is
// max(0.35 × width, 40) points wide, a clear–main text–clear gradient, and moves from just before
// the leading edge (phase 0) to just past the trailing edge (phase 1) in 1.8 s at constant speed,
// then starts again from the leading side.
//
// A view that shimmers draws itself through `draw` in its paint event. Every running shimmer is
// redrawn by one shared tick on the view executor, reading the view clock (ViewTime.h); the sweep
// restarts from the leading side whenever the shimmering form comes on screen: the view shown,
// `active` turned on, or reduced motion turned off. While `active` is false or the desktop asks
// for reduced motion, `draw` draws the content alone. Nothing is laid over the view, so every
// mouse event reaches it.
//
// Threads: the main thread only.
namespace tovin {

class Shimmer final : public QObject {
  public:
    static constexpr double sweepSeconds = 1.8;

    // The band's width for content `width` points wide.
    static double bandWidth(double width);
    // How far right of the content's leading edge the band's leading edge lies at `phase`.
    static double bandOffset(double phase, double width);
    // Where the band is `elapsed` into the sweep, from 0 up to (not including) 1.
    static double phaseAt(Clock::Duration elapsed);
    // Draws `content` into `area` of `painter` with the band at `phase`, lit in `light`.
    static void paint(QPainter& painter, const QRect& area, qreal devicePixelRatio, double phase,
                      const QColor& light, const std::function<void(QPainter&)>& content);

    // A shimmer for `view`; it belongs to the view and goes with it.
    Shimmer(QWidget* view, bool active);
    ~Shimmer() override;

    void setActive(bool active);
    bool active() const { return active_; }
    // Whether the band runs now: active, motion allowed and the view on screen.
    bool running() const;
    double currentPhase() const;
    // The view moves to another parent (hidden, then shown again at once): the sweep goes on
    // where it was instead of starting again.
    void keepPhaseThroughMove() { moving_ = true; }

    // Draws the view's content in `area`, with the band while it runs; `content` draws with the
    // area's top-left corner as its origin.
    void draw(QPainter& painter, const QRect& area,
              const std::function<void(QPainter&)>& content) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void restart();

    QWidget* view_;
    bool active_;
    bool reduceMotion_ = false;
    bool moving_ = false;
    Clock::TimePoint started_{};
};

}  // namespace tovin
