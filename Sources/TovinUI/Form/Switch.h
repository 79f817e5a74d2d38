#pragma once

#include <functional>

#include <QAbstractButton>

namespace tovin {

// An on/off switch drawn as a track with a knob, in the accent colour while on. It has no text
// of its own: the form row beside it names it (and gives it its accessible name). Space toggles
// it like any button. `onToggle` is told of the person's changes only, never of `setOn`.
//
// Threads: the main thread only.
class Switch final : public QAbstractButton {
  public:
    explicit Switch(QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    // Sets the state without telling `onToggle`.
    void setOn(bool on);
    void setOnToggle(std::function<void(bool)> onToggle) { onToggle_ = std::move(onToggle); }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::function<void(bool)> onToggle_;
    bool setting_ = false;
};

}  // namespace tovin
