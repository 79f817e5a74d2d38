#pragma once

#include <string>

#include <QWidget>

#include "TovinUI/Accessible.h"
#include "TovinUI/Tokens.h"

class QLabel;

namespace tovin {

// A coloured dot and a short state text ("Working", "Resting") in the computer panel's header
// row, read as its text. The host (the computer panel) passes the text as an interface key,
// looked up here, and the dot's colour.
//
// Threads: the main thread only.
class ComputerStateBadge final : public QWidget, public AccessibleElement {
  public:
    ComputerStateBadge(const std::string& text, AdaptiveColor tint, QWidget* parent = nullptr);

    QLabel* textLabel() const { return text_; }

  private:
    QLabel* text_;
};

}  // namespace tovin
