#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TovinCore/Actions/ActionContext.h"
#include "TovinCore/Actions/ActionTarget.h"
#include "TovinCore/Actions/CaseOf.h"
#include "TovinCore/Actions/CommandRun.h"
#include "TovinCore/Actions/FieldValue.h"
#include "TovinCore/Actions/FileOperation.h"
#include "TovinCore/Actions/HashBuilder.h"
#include "TovinCore/Browsing/BrowseGoal.h"
#include "TovinCore/Connectors/ConnectorCall.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One step the agent takes on the computer it works on: chosen by a planner, judged by the gates,
// performed by whichever computer in the chain handles its case, and kept as JSON in recipes and
// trajectories. A plain value: copy it freely between the loop, the gates and the computers.
class ComputerAction {
  public:
    struct Open {  // in the agent's own browser
        Url url;
        friend bool operator==(const Open&, const Open&) = default;
    };
    struct Click {
        ActionTarget target;
        friend bool operator==(const Click&, const Click&) = default;
    };
    // A `text` ending in a line feed means: type it without the line feed, then press Return.
    struct Type {
        std::string text;
        std::optional<ActionTarget> into = std::nullopt;  // none: where the keyboard focus is
        friend bool operator==(const Type&, const Type&) = default;
    };
    struct Download {
        ActionTarget target;
        std::string folder;  // "~/Shared/<folder>"
        friend bool operator==(const Download&, const Download&) = default;
    };
    // Fills in list order and never submits; submitting is a separate click.
    struct Fill {
        std::vector<FieldValue> values;
        friend bool operator==(const Fill&, const Fill&) = default;
    };
    struct Key {  // one key where the focus is: "Return", "Tab", "Escape", "Up", "PageDown"…
        std::string name;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Select {  // the option whose text is `option`, in this dropdown list
        ActionTarget target;
        std::string option;
        friend bool operator==(const Select&, const Select&) = default;
    };
    struct Scroll {  // page points; positive `dy` scrolls down
        double dx = 0;
        double dy = 0;
        friend bool operator==(const Scroll&, const Scroll&) = default;
    };
    struct File {
        FileOperation operation;
        friend bool operator==(const File&, const File&) = default;
    };
    struct Wait {
        double seconds = 0;
        friend bool operator==(const Wait&, const Wait&) = default;
    };
    struct Connector {
        ConnectorCall call;
        friend bool operator==(const Connector&, const Connector&) = default;
    };
    struct Command {
        CommandRun run;
        friend bool operator==(const Command&, const Command&) = default;
    };
    struct Browse {  // the whole web job, for the browsing sub-agent
        BrowseGoal goal;
        friend bool operator==(const Browse&, const Browse&) = default;
    };

    // In the order of the cases; the position is what hashing uses.
    using Value = std::variant<Open, Click, Type, Download, Fill, Key, Select, Scroll, File, Wait,
                               Connector, Command, Browse>;

    static constexpr std::array<std::string_view, 13> caseNames{
        "open",   "click", "type", "download",  "fill",    "key",   "select",
        "scroll", "file",  "wait", "connector", "command", "browse"};

    ComputerAction(Value value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    template <CaseOf<Value> Case>
    ComputerAction(Case&& value)
        : value_(std::forward<Case>(value)) {}  // NOLINT: implicit on purpose

    static ComputerAction open(Url url) { return Open{std::move(url)}; }
    static ComputerAction click(ActionTarget target) { return Click{std::move(target)}; }
    static ComputerAction type(std::string text, std::optional<ActionTarget> into = std::nullopt) {
        return Type{std::move(text), std::move(into)};
    }
    static ComputerAction download(ActionTarget target, std::string folder) {
        return Download{std::move(target), std::move(folder)};
    }
    static ComputerAction fill(std::vector<FieldValue> values) { return Fill{std::move(values)}; }
    static ComputerAction key(std::string name) { return Key{std::move(name)}; }
    static ComputerAction select(ActionTarget target, std::string option) {
        return Select{std::move(target), std::move(option)};
    }
    static ComputerAction scroll(double dx, double dy) { return Scroll{dx, dy}; }
    static ComputerAction file(FileOperation operation) { return File{std::move(operation)}; }
    static ComputerAction wait(double seconds) { return Wait{seconds}; }
    static ComputerAction connector(ConnectorCall call) { return Connector{std::move(call)}; }
    static ComputerAction command(CommandRun run) { return Command{std::move(run)}; }
    static ComputerAction browse(BrowseGoal goal) { return Browse{std::move(goal)}; }

    const Value& value() const { return value_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }
    std::string_view caseName() const { return caseNames[value_.index()]; }

    // The same action with every element reference cleared; roles, labels, positions and all
    // other payload values stay. A reference holds only for one snapshot, so the loop compares
    // actions on successive screens through this to notice the same action repeated.
    ComputerAction withoutRefs() const;

    // A `file` action that reads (`read` or `readPart`).
    bool isFileRead() const;

    // The one-line description that diagnostics write (the trace, the gates' events). It names
    // the case and its payload values but never what the agent types: a `type` shows the length
    // of its text, and a `fill` shows the length of each value whose field is secure, or may be —
    // a value is shown only when `context` lists a field of that label and none of them is
    // secure, and the target's role does not name a password field. Written contents (a `write`
    // or a document's Markdown) show their length too.
    std::string description(const ActionContext& context) const;
    std::string description() const;

    friend bool operator==(const ComputerAction&, const ComputerAction&) = default;
    friend void hashInto(HashBuilder& h, const ComputerAction& action);

  private:
    std::string describeIn(const ActionContext* context) const;

    Value value_;
};

template <>
struct Codec<ComputerAction> {
    static void encode(Json& out, const ComputerAction& value, const CodecOptions& options);
    static ComputerAction decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin

template <>
struct std::hash<tovin::ComputerAction> {
    std::size_t operator()(const tovin::ComputerAction& value) const noexcept {
        return tovin::HashBuilder().add(value).value();
    }
};
