#pragma once

#include <functional>
#include <string>

#include <QAbstractButton>

#include "TovinUI/Accessible.h"

namespace tovin {

// A symbol button that shows whether a permission is on (the plain symbol) or off (dimmed, under
// a diagonal strike), and runs the host's action when pressed. Read as a button named by the
// title, with the value "On" or "Off" and the hint "Opens the setting that changes it"; its tip
// is "<title>: on" or "<title>: off". The 20 × 20 square is its hit area.
//
// The host passes the title (an interface key, looked up here), a symbol of the Symbol table,
// the state and the action, which the chip calls once per press on the main thread.
//
// Threads: the main thread only.
class PermissionChip final : public QAbstractButton, public AccessibleElement {
  public:
    static constexpr int side = 20;

    // "Browser: on", with the title looked up.
    static std::string tip(const std::string& title, bool isOn);

    PermissionChip(std::string title, std::string symbol, bool isOn, std::function<void()> action,
                   QWidget* parent = nullptr);

    bool isOn() const { return isOn_; }
    void setOn(bool on);

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleValue() const override;

    QSize sizeHint() const override { return QSize(side, side); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string title_;
    std::string symbol_;
    bool isOn_;
    std::function<void()> action_;
};

}  // namespace tovin
