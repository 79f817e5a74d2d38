#pragma once

#include <optional>

#include "TovinCore/Specialists/Specialist.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// A request to show the specialist sheet: each request is a new value (its own id), for a new
// specialist or for editing one.
struct SpecialistSheetRequest {
    Uuid id = Uuid::random();
    std::optional<Specialist> editing;

    friend bool operator==(const SpecialistSheetRequest&, const SpecialistSheetRequest&) = default;
};

}  // namespace tovin
