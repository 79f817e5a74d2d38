#pragma once

#include <functional>
#include <string>

#include <QWidget>

class QLabel;
class QPushButton;

namespace tovin {

// The layout of every page of the welcome window: the page's icon (a symbol, or the mascot tile
// for "tovin.mascot"), its title and message, its content, and at the bottom a row with "Back"
// (when the page has a page before it; Ctrl+[ too) and the page's own action at the right end.
// All but the bottom row scroll when the page is shorter than they are, so the action is always
// in view.
// `title` and `message` are loc() keys. The layout owns `content` and `action`.
//
// Threads: the main thread only.
class StepLayout final : public QWidget {
  public:
    StepLayout(const std::string& symbol, const std::string& title, const std::string& message,
               std::function<void()> back, QWidget* content, QWidget* action,
               QWidget* parent = nullptr);

    void setMessage(const std::string& message);
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    // Null when the page has no page before it.
    QPushButton* backButton() const { return back_; }

  private:
    QLabel* title_;
    QLabel* message_;
    QPushButton* back_ = nullptr;
};

}  // namespace tovin
