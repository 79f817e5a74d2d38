#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

namespace tovin {

class Navigator;

// The button that shows or hides the computer panel, through the navigator of the window it is
// in; `toggled` runs after each of its clicks, once the navigator has been told. Without a
// navigator it reads "Show Computer" and changes nothing.
//
// Threads: the main thread only.
class PanelToggle final : public QWidget {
  public:
    explicit PanelToggle(Navigator* navigator, std::function<void()> toggled = {},
                         QWidget* parent = nullptr);
    // Reads the panel's state again (it moved by another way than this button).
    void refresh();
    QToolButton* button() const { return button_; }

  private:
    bool isOn() const;

    Navigator* navigator_;
    std::function<void()> toggled_;
    QToolButton* button_;
};

}  // namespace tovin
