#pragma once

#include <string>

#include <QWidget>

namespace tovin {

// A stand-in picture for a browser card: a symbol on the screen colour, read by no assistive
// technology. The host (the task page) passes it when it has no live picture to show.
//
// Threads: the main thread only.
class BrowserThumbnail final : public QWidget {
  public:
    // `symbol` is a name of the Symbol table.
    explicit BrowserThumbnail(std::string symbol, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
};

}  // namespace tovin
