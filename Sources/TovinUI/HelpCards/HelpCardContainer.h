#pragma once

#include <functional>
#include <string>

#include <QWidget>

class QAbstractButton;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tovin {

// The frame that the sign-in and connect cards share: a card (radius `Radius::card`) holding a
// column with the title beside its symbol tinted `Palette.needsYou` at the top, then the card's
// own content, 16 points apart, with 16 points of padding all round. The title is looked up and
// shown as plain text. Assistive technology reads the frame as a group whose children stay
// reachable, named by its title.
//
// Threads: the main thread only.
class HelpCardContainer : public QWidget {
  public:
    HelpCardContainer(std::string symbol, std::string title, QWidget* parent = nullptr);

    // Appends one item of the content (owned by the frame from then on).
    void addContent(QWidget* item);
    QLabel* titleLabel() const { return title_; }

  private:
    std::string symbol_;
    QLabel* icon_;
    QLabel* title_;
    QVBoxLayout* column_;
};

// A thin rule across a card, in the separator colour.
QFrame* helpCardDivider();

// The look of a card's primary button: filled with the accent colour, its text on it.
void makeProminent(QPushButton* button);

// The look of a card's other buttons: a quiet rounded fill, the main text colour.
void makeBordered(QPushButton* button);

// A small turning ring beside a card's working line; it stands still under reduced motion.
QWidget* workingSpinner();

// Presses `button` on Return or Enter while the keyboard focus is anywhere inside `card`, and
// only then, so that a Return meant for another field of the window never answers a card. A
// disabled button is not pressed; while another button of the card has the focus, Return presses
// that one instead. The shortcut belongs to `card`.
void pressOnReturn(QWidget* card, QAbstractButton* button);

// Runs `action` on `key` while the keyboard focus is inside `card`; the shortcut belongs to it.
void onKeyInside(QWidget* card, int key, std::function<void()> action);

}  // namespace tovin
