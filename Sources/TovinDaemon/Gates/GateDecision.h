#pragma once

#include <string>
#include <variant>

#include "TovinCore/Actions/CaseOf.h"
#include "TovinCore/Task/Approval.h"

namespace tovin {

// What the gates answer for one planned action: go ahead, refuse with a sentence for the person,
// or ask the person first with this ready approval card. Decisions are equal when their case and
// payload are (an approval field by field, its id included).
class GateDecision {
  public:
    struct NeedsApproval {
        Approval approval;
        friend bool operator==(const NeedsApproval&, const NeedsApproval&) = default;
    };
    struct Block {
        std::string reason;
        friend bool operator==(const Block&, const Block&) = default;
    };
    struct Allow {
        friend bool operator==(const Allow&, const Allow&) = default;
    };
    using Value = std::variant<NeedsApproval, Block, Allow>;

    GateDecision(Value value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    template <CaseOf<Value> Case>
    GateDecision(Case&& value)
        : value_(std::forward<Case>(value)) {}  // NOLINT: implicit on purpose
    static GateDecision needsApproval(Approval approval) {
        return NeedsApproval{std::move(approval)};
    }
    static GateDecision block(std::string reason) { return Block{std::move(reason)}; }
    static GateDecision allow() { return Allow{}; }

    const Value& value() const { return value_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }
    bool isAllow() const { return std::holds_alternative<Allow>(value_); }
    // The approval to ask for, when this decision asks.
    const Approval* approval() const;
    // The reason, when this decision refuses.
    const std::string* blockReason() const;

    // The diagnostic line: "allow", "block: <reason>", "needsApproval: <kind>: <summary>".
    std::string description() const;

    friend bool operator==(const GateDecision&, const GateDecision&) = default;

  private:
    Value value_;
};

}  // namespace tovin
