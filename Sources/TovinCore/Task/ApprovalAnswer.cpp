#include "TovinCore/Task/ApprovalAnswer.h"

namespace tovin {

bool ApprovalAnswer::isApproved() const {
    if (const auto* voice = std::get_if<ApprovedByVoice>(&value_)) {
        return voice->cardVisible;
    }
    return std::holds_alternative<ApprovedByClick>(value_);
}

}  // namespace tovin
