#include "TovinUI/TextSize.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {

TextSize::TextSize(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {
    const double stored = defaults_->real(key).value_or(0);
    if (std::find(steps.begin(), steps.end(), stored) != steps.end()) {
        scale_ = stored;
    }
}

TextSize& TextSize::shared() {
    static TextSize instance(UserDefaults::standard());
    return instance;
}

void TextSize::setScale(double scale) {
    if (!std::isfinite(scale)) {
        return;
    }
    scale = std::clamp(scale, steps.front(), steps.back());
    const bool changed = scale != scale_;
    scale_ = scale;
    if (changed) {
        observers_.notify();
    }
    // A size that can't be kept still holds for this run; the defaults say why it can't.
    defaults_->trySet(key, scale_);
}

void TextSize::grow() {
    for (const double step : steps) {
        if (step > scale_) {
            setScale(step);
            return;
        }
    }
}

void TextSize::shrink() {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (*step < scale_) {
            setScale(*step);
            return;
        }
    }
}

std::string TextSize::label(double scale) {
    if (scale < 1) {
        return loc("Smaller");
    }
    if (scale == 1) {
        return loc("Default");
    }
    if (scale < 1.2) {
        return loc("Large");
    }
    if (scale < 1.4) {
        return loc("Larger");
    }
    return loc("Largest");
}

}  // namespace tovin
