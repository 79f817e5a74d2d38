#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Actions/ActionContext.h"
#include "TovinCore/Agent/LookPicture.h"
#include "TovinCore/Agent/ScreenElement.h"
#include "TovinPlatform/Core/Bytes.h"

namespace tovin {

// One look at a computer: what `Computer::observe` returns. A computer fills in the title, the
// elements in its own order (a wrapping computer appends its result elements to those of the
// computer it wraps), the context and maybe a screenshot; the agent loop then sets `lookSalt` and
// the elements' `isNew`. A plain value, held for one step and never stored (it has no JSON form).
struct ScreenSnapshot {
    std::string title;  // window or page title
    std::vector<ScreenElement> elements;
    ActionContext context;                           // the page address, form fields, composer
    std::optional<Bytes> screenshot = std::nullopt;  // an encoded image, when the computer took one
    // Mixed into the look code. The loop raises it when codes quoted from earlier screens must
    // stop matching although the screen looks the same.
    std::int64_t lookSalt = 0;
    // The look's picture when the computer takes it only when asked (off the step's path), in
    // place of `screenshot`.
    std::shared_ptr<LookPicture> picture = nullptr;

    // The code that planners quote back when they act, so that an action planned on an older
    // screen is refused: six lowercase hex digits over the salt, the title, the address and the
    // role and label of each element on screen (x ≥ 0) in order. Positions beyond that test,
    // result elements, form fields and the pictures do not enter it. Absent when no element is
    // on screen. The code is stable across runs and builds.
    std::optional<std::string> look() const;

    // Tells whether the screen changed between two looks in this run: a hash over the title, the
    // address and the role, label and detail of every element, result elements included (so a
    // field that took a value changes it). Positions,
    // `isNew`, handles, the screenshot, the form fields and the salt do not enter it. Not stable
    // across runs: never store it.
    std::size_t fingerprint() const;

    friend bool operator==(const ScreenSnapshot&, const ScreenSnapshot&) = default;
};

}  // namespace tovin
