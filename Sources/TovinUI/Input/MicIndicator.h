#pragma once

#include <functional>

#include <QAbstractButton>
#include <QWidget>

#include "TovinPlatform/Core/Date.h"
#include "TovinUI/Input/MicLook.h"
#include "TovinUI/Input/MicState.h"

namespace tovin {

// The microphone symbol of a message field for one `MicState` (see MicLook): its symbol in its
// colour at the headline size, its text as accessible name and tooltip. While the state pulses
// and motion is not reduced, the symbol's opacity follows the pulse on `now`, the clock injected
// for tests. Every pulsing indicator of the app repaints on one shared tick, which runs only
// while one is shown and pulsing.
//
// Threads: the main thread only. The caller computes the state and sets it; the view keeps none
// of its own.
class MicIndicator final : public QWidget {
  public:
    explicit MicIndicator(MicState state, QWidget* parent = nullptr,
                          std::function<Date()> now = &Date::now);
    ~MicIndicator() override;

    MicState state() const { return state_; }
    void setState(MicState state);
    // Whether the symbol pulses now (the state, and the desktop's reduced-motion setting).
    bool isPulsing() const;
    // The symbol's opacity now: 1 unless pulsing.
    double opacity() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();

    MicState state_;
    std::function<Date()> now_;
};

// The microphone control of a message field. With an action it is a round button 28 points
// across around the indicator: clicking inside the circle calls the action; it is disabled while
// the words are tidied, and its label and tooltip say "Dictate" or, while dictating, "Stop
// dictating". Without an action it is the bare indicator: it takes no clicks and no focus, and
// reads and helps with the indicator's own text.
//
// Threads: the main thread only; the action is called there, synchronously.
class MicButton final : public QAbstractButton {
  public:
    static constexpr int side = 28;

    MicButton(MicState state, std::function<void()> action, QWidget* parent = nullptr,
              std::function<Date()> now = &Date::now);

    MicState state() const { return indicator_->state(); }
    void setState(MicState state);
    bool hasAction() const { return static_cast<bool>(action_); }
    MicIndicator* indicator() const { return indicator_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& position) const override;

  private:
    void refresh();

    std::function<void()> action_;
    MicIndicator* indicator_;
};

}  // namespace tovin
