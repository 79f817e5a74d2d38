#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

class UserDefaults;

// The app-wide text scale, by which every font of the app is multiplied (see Typography). Five
// named steps from "Smaller" to "Largest"; kept under "tovin.textSize" in the user defaults so
// that it survives a restart.
//
// Threads: the main thread only, like every view that reads it.
class TextSize {
  public:
    static constexpr std::array<double, 5> steps{0.85, 1.0, 1.15, 1.3, 1.5};
    static constexpr const char* key = "tovin.textSize";

    using Token = ObserverList<>::Token;

    // Starts from the stored scale when it is exactly one of the steps, else from 1.0. Nothing is
    // written at start.
    explicit TextSize(std::shared_ptr<UserDefaults> defaults);

    // The one instance, over UserDefaults::standard(), made on first use.
    static TextSize& shared();

    double scale() const { return scale_; }

    // Observers are told only when the value really changes; the key is written on every
    // assignment. A scale outside the steps' range is brought to its nearer end (a text scaled by
    // zero or less would vanish) and a value that is not a number is ignored; values between the
    // steps are kept.
    void setScale(double scale);

    bool canGrow() const { return scale_ < steps.back(); }
    bool canShrink() const { return scale_ > steps.front(); }
    // The next step above (below) the scale; nothing at the end.
    void grow();
    void shrink();
    void reset() { setScale(1.0); }

    // "Smaller", "Default", "Large", "Larger" or "Largest", in the interface language.
    static std::string label(double scale);

    [[nodiscard]] Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    std::shared_ptr<UserDefaults> defaults_;
    double scale_ = 1.0;
    ObserverList<> observers_;
};

}  // namespace tovin
