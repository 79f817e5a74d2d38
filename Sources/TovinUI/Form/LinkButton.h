#pragma once

#include <functional>

#include <QPushButton>
#include <QString>

namespace tovin {

// A button that reads as a link: its text in the accent colour, no border, a pointing hand.
// `onClick` runs on a click, Space or Return while it has focus.
//
// Threads: the main thread only.
class LinkButton final : public QPushButton {
  public:
    explicit LinkButton(const QString& text, std::function<void()> onClick = {},
                        QWidget* parent = nullptr);

    void setOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }

  private:
    std::function<void()> onClick_;
};

}  // namespace tovin
