#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "TovinCore/Actions/CaseOf.h"
#include "TovinCore/Task/Approval.h"

namespace tovin {

// What became of one guarded action. Outcomes are equal when their case and payload are (an
// approval field by field, its id included).
class GateOutcome {
  public:
    struct Declined {  // the person did not approve the approval shown
        Approval approval;
        friend bool operator==(const Declined&, const Declined&) = default;
    };
    struct Blocked {  // the gates refused, for this reason
        std::string reason;
        friend bool operator==(const Blocked&, const Blocked&) = default;
    };
    struct Performed {
        // The kind of approval the person gave for it, when it was asked for.
        std::optional<Approval::Kind> approved = std::nullopt;
        friend bool operator==(const Performed&, const Performed&) = default;
    };
    using Value = std::variant<Declined, Blocked, Performed>;

    GateOutcome(Value value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    template <CaseOf<Value> Case>
    GateOutcome(Case&& value) : value_(std::forward<Case>(value)) {}  // NOLINT: implicit on purpose
    static GateOutcome declined(Approval approval) { return Declined{std::move(approval)}; }
    static GateOutcome blocked(std::string reason) { return Blocked{std::move(reason)}; }
    static GateOutcome performed(std::optional<Approval::Kind> approved = std::nullopt) {
        return Performed{approved};
    }

    const Value& value() const { return value_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }

    friend bool operator==(const GateOutcome&, const GateOutcome&) = default;

  private:
    Value value_;
};

}  // namespace tovin
