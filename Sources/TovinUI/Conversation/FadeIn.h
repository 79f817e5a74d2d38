#pragma once

#include <QObject>
#include <QPointer>

#include "TovinPlatform/Concurrency/Clock.h"

class QGraphicsOpacityEffect;
class QWidget;

// A one-time appear fade: a wrapped view goes from invisible to visible over Motion::standard
// (ease-out, 0.22 s) the first time it is shown, and stays visible for the rest of its life. The
// fade is left out — the view is visible at once — while the desktop asks for reduced motion or
// when `fadesIn` is false for the view. The task page wraps its messages in it.
//
// `fadesIn` is looked up the parent chain: the nearest widget that set it decides; true when none
// did. Frames run on the view executor and read the view clock (ViewTime.h).
//
// Threads: the main thread only.
namespace tovin {

class FadeIn final : public QObject {
  public:
    // Wraps `view`; the fade belongs to the view and goes with it.
    static FadeIn* fadeIn(QWidget* view);

    // Sets `fadesIn` for `widget` and everything inside it that does not set its own.
    static void setFadesIn(QWidget* widget, bool fades);
    static bool fadesIn(const QWidget* widget);

    // The opacity `elapsed` into the fade: 0 at the start, 1 from 0.22 s on, eased out.
    static double opacity(Clock::Duration elapsed);

    // Whether the view has been shown (it fades towards, or is at, full opacity).
    bool shown() const { return shown_; }
    // The opacity drawn now.
    double currentOpacity() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit FadeIn(QWidget* view);
    void start();
    void frame();

    QWidget* view_;
    bool shown_ = false;
    QPointer<QGraphicsOpacityEffect> effect_;
    Clock::TimePoint started_{};
};

}  // namespace tovin
