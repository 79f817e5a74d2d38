#pragma once

#include <QWidget>

#include "TovinPlatform/Concurrency/Clock.h"

// The assistant's avatar: the mascot tile in the brand colour, which pulses while the assistant
// works — its opacity goes from 1 to 0.6 and back, each change an ease-in-out of 0.9 s, again and
// again. Still while not working and while the desktop asks for reduced motion. Frames run on the
// view executor and read the view clock (ViewTime.h), only while the avatar is shown.
//
// Threads: the main thread only.
namespace tovin {

class TovinAvatar final : public QWidget {
  public:
    // One change of the pulse.
    static constexpr double changeSeconds = 0.9;

    TovinAvatar(double size, bool working, QWidget* parent = nullptr);

    void setWorking(bool working);
    bool working() const { return working_; }

    // The opacity `elapsed` into the pulse.
    static double opacity(Clock::Duration elapsed, bool working, bool reduceMotion);
    // The opacity drawn now.
    double currentOpacity() const { return opacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    bool pulses() const;
    void restart();
    void frame(unsigned generation);

    double size_;
    bool working_;
    double opacity_ = 1;
    Clock::TimePoint started_{};
    // Frames of an earlier start find a newer generation and stop.
    unsigned generation_ = 0;
};

}  // namespace tovin
