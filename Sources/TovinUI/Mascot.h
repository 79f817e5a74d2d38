#pragma once

#include <functional>

#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include "TovinPlatform/Core/Date.h"
#include "TovinUI/Tokens.h"

// The mascot: one vector shape, a rounded body with a crest of four spikes and two eyes cut out
// of it, and the views that draw it.
namespace tovin {

namespace MascotShape {

// The outline in design coordinates: a box x 66–410, y 78–390 (y grows downwards).
inline constexpr double designWidth = 344;
inline constexpr double designHeight = 312;

// The outline fitted into `rect` without distortion and centred in it, with the even-odd fill
// rule so that the eyes are holes.
QPainterPath path(const QRectF& rect);

}  // namespace MascotShape

// The mascot filled with `tint` in a transparent `size` × `size` image, for a screen of
// `devicePixelRatio`.
QImage renderMascot(double size, const QColor& tint, qreal devicePixelRatio = 1);

// The still mascot in a `size` × `size` frame, with nothing behind it.
class MascotTile final : public QWidget {
  public:
    MascotTile(double size, AdaptiveColor tint, QWidget* parent = nullptr);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double size_;
    AdaptiveColor tint_;
};

// The application's icon: the mascot in the brand colour, from 16 to 256 pixels.
QIcon appIcon();

// The mascot walking to and fro along the bottom of its frame, driven by the clock so that every
// walking mascot moves in step.
class WalkingMascot final : public QWidget {
  public:
    // One frame of the walk.
    struct Pose {
        double position = 0;  // 0 at the left end, 1 at the right end
        bool facesRight = true;
        double lift = 0;     // height above the ground, as a fraction of the size
        double stretch = 1;  // above 1 taller and thinner, below 1 shorter and wider
        double scale = 1;

        friend bool operator==(const Pose&, const Pose&) = default;
    };

    // The walk lasts this long, then starts again.
    static constexpr double cycleSeconds = 12;
    // The walk is redrawn at most this often.
    static constexpr int framesPerSecond = 30;

    // The pose at `seconds` since the reference date (any point in time: the cycle repeats).
    static Pose pose(double seconds);

    // `now` gives the frame's date (injected for tests).
    WalkingMascot(double size, double distance, QWidget* parent = nullptr,
                  std::function<Date()> now = &Date::now);

    // Whether frames are being drawn: not under Reduce Motion, not while hidden and not while
    // the window is inactive.
    bool isWalking() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();

    double size_;
    double distance_;
    std::function<Date()> now_;
    int timer_ = 0;
};

}  // namespace tovin
