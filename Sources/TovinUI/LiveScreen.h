#pragma once

#include <QSizeF>
#include <QWidget>

#include "TovinUI/Accessible.h"

namespace tovin {

class ContrastBorder;

// The frame in which the assistant's screen is watched: the caller's content (the live picture,
// or any view) while active, else a resting message ("Tovin’s browser is resting"). The frame
// keeps the live-screen aspect of 1.6 : 1 as the largest such rectangle inside whatever the
// host's layout gives it, centred there; it is clipped to a rounded shape of radius 8 with the
// contrast outline over it. Read as one element: "Assistant’s screen, live" or "Assistant’s
// computer is resting", never its content.
//
// The host (the computer panel, the menu-bar task card) owns the frame; the frame owns `content`
// (built by the host when it makes the frame, kept but not shown while resting) and switches
// whenever the host calls `setActive`.
//
// Threads: the main thread only.
class LiveScreen final : public QWidget, public AccessibleElement {
  public:
    static constexpr double radius = 8;

    // The largest rectangle of the live-screen aspect inside `offered`.
    static QSizeF fit(QSizeF offered);

    // At rest, with no content.
    explicit LiveScreen(QWidget* parent = nullptr);
    LiveScreen(bool isActive, QWidget* content, QWidget* parent = nullptr);

    bool isActive() const { return active_; }
    void setActive(bool active);
    QWidget* content() const { return content_; }
    // The frame inside the widget, in its coordinates.
    QRect screenFrame() const;
    // The resting message's view, shown while not active.
    QWidget* restingMessage() const { return resting_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();

    bool active_;
    QWidget* content_;
    QWidget* resting_;
    ContrastBorder* border_;
};

}  // namespace tovin
