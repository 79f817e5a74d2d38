#pragma once

#include <optional>

#include <QWidget>

#include "TovinCore/Specialists/Specialist.h"
#include "TovinUI/Tokens.h"

namespace tovin {

// The mascot in a specialist's colour, with an optional status dot at its bottom-trailing corner
// that sits partly outside the mascot's frame (the widget leaves room for it).
class SpecialistMascot final : public QWidget {
  public:
    SpecialistMascot(Specialist::Tint tint, double size, std::optional<AdaptiveColor> dot,
                     QWidget* parent = nullptr);

    // The dot's circle, in the mascot frame's coordinates (the frame is size × size at 0, 0).
    static QRectF dotRect(double size);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Specialist::Tint tint_;
    double size_;
    std::optional<AdaptiveColor> dot_;
};

}  // namespace tovin
