#pragma once

#include <string>
#include <variant>

#include "TovinCore/Actions/CaseOf.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin {

// The computers' own failures, raised by the agent's computer and by the file operations on the
// person's folders, and compared by the agent loop. It carries no sentence for the person: its
// text (`what()`) is the case name, followed for a case with payload by the payload texts as
// quoted literals in parentheses — `command("merge", "no pages")`, `outsideSharedFolder("~/x")`,
// `noTarget`. The agent loop searches that text for case names.
class ComputerError : public Error {
  public:
    struct NotLocal {
        std::string text;
        friend bool operator==(const NotLocal&, const NotLocal&) = default;
    };
    struct Command {  // a file command failed: the command word and the message
        std::string command;
        std::string message;
        friend bool operator==(const Command&, const Command&) = default;
    };
    struct BadResponse {
        std::string text;
        friend bool operator==(const BadResponse&, const BadResponse&) = default;
    };
    struct OutsideSharedFolder {  // the path as the model wrote it
        std::string path;
        friend bool operator==(const OutsideSharedFolder&, const OutsideSharedFolder&) = default;
    };
    struct NoTarget {  // the element an action names cannot be found
        friend bool operator==(const NoTarget&, const NoTarget&) = default;
    };
    struct PageChanged {  // the page is no longer the one the target was seen on
        friend bool operator==(const PageChanged&, const PageChanged&) = default;
    };
    // The action was carried out and the page shows it did not take: a field kept its value, a
    // click met something lying over its target. The sentence says how, for the planner.
    struct NotDone {
        std::string text;
        friend bool operator==(const NotDone&, const NotDone&) = default;
    };
    using Value = std::variant<NotLocal, Command, BadResponse, OutsideSharedFolder, NoTarget,
                               PageChanged, NotDone>;

    explicit ComputerError(Value value);
    template <CaseOf<Value> Case>
    ComputerError(Case&& value)  // NOLINT: implicit on purpose
        : ComputerError(Value(std::forward<Case>(value))) {}

    static ComputerError notLocal(std::string text) { return NotLocal{std::move(text)}; }
    static ComputerError command(std::string command, std::string message) {
        return Command{std::move(command), std::move(message)};
    }
    static ComputerError badResponse(std::string text) { return BadResponse{std::move(text)}; }
    static ComputerError outsideSharedFolder(std::string path) {
        return OutsideSharedFolder{std::move(path)};
    }
    static ComputerError noTarget() { return NoTarget{}; }
    static ComputerError pageChanged() { return PageChanged{}; }
    static ComputerError notDone(std::string text) { return NotDone{std::move(text)}; }

    const Value& value() const { return value_; }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }

    // The text form described above.
    static std::string describe(const Value& value);

    friend bool operator==(const ComputerError& a, const ComputerError& b) {
        return a.value_ == b.value_;
    }

  private:
    Value value_;
};

// `text` as a quoted literal: in double quotes, with backslash escapes for quotes, backslashes and
// control characters. The text form of the system's enumerated errors writes payloads so.
std::string quotedLiteral(std::string_view text);

}  // namespace tovin
