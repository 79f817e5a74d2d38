#pragma once

#include <variant>

namespace tovin {

// The person's answer to an approval, as the app hands it to the back end. Kept in memory only.
class ApprovalAnswer {
  public:
    struct ApprovedByVoice {
        bool cardVisible = false;  // whether the approval card was on screen when the yes was said
        friend bool operator==(const ApprovedByVoice&, const ApprovedByVoice&) = default;
    };
    struct ApprovedByClick {
        friend bool operator==(const ApprovedByClick&, const ApprovedByClick&) = default;
    };
    struct Declined {
        friend bool operator==(const Declined&, const Declined&) = default;
    };
    struct Stopped {
        friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    using Value = std::variant<ApprovedByVoice, ApprovedByClick, Declined, Stopped>;

    ApprovalAnswer(Value value) : value_(value) {}  // NOLINT: implicit on purpose
    static ApprovalAnswer approvedByVoice(bool cardVisible) {
        return ApprovalAnswer(ApprovedByVoice{cardVisible});
    }
    static ApprovalAnswer approvedByClick() { return ApprovalAnswer(ApprovedByClick{}); }
    static ApprovalAnswer declined() { return ApprovalAnswer(Declined{}); }
    static ApprovalAnswer stopped() { return ApprovalAnswer(Stopped{}); }

    // A spoken yes counts only while the card is shown.
    bool isApproved() const;
    bool isStopped() const { return std::holds_alternative<Stopped>(value_); }
    const Value& value() const { return value_; }

    friend bool operator==(const ApprovalAnswer&, const ApprovalAnswer&) = default;

  private:
    Value value_;
};

}  // namespace tovin
