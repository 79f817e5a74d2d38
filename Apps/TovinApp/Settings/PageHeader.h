#pragma once

#include <string>

#include <QWidget>

class QLabel;

namespace tovin {

// The title and one-line message at the top of the settings page and of the plugins page: the
// title in the large-title font, semibold, and under it, 8 points apart, the message in the body
// font and the secondary colour, both looked up with loc(), wrapped, never cut. It hugs the left
// edge and follows the text size and the appearance.
//
// Threads: the main thread only.
class PageHeader final : public QWidget {
  public:
    // `title` and `message` are loc() keys.
    PageHeader(const std::string& title, const std::string& message, QWidget* parent = nullptr);

    void set(const std::string& title, const std::string& message);
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

  private:
    QLabel* title_;
    QLabel* message_;
};

}  // namespace tovin
