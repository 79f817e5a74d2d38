#pragma once

#include "TovinPlatform/Desktop/DesktopAppearance.h"

namespace tovin {

// A desktop appearance that a test sets by hand; observers are told of each real change.
class FixedAppearance final : public DesktopAppearance {
  public:
    explicit FixedAppearance(Appearance appearance = {}) : appearance_(appearance) {}

    Appearance current() const override { return appearance_; }

    void set(const Appearance& appearance) {
        if (appearance != appearance_) {
            appearance_ = appearance;
            changed(appearance_);
        }
    }

  private:
    Appearance appearance_;
};

}  // namespace tovin
