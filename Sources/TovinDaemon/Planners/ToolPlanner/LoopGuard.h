#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tovin {

struct ToolCall;

// Watches the tool calls of one task for a model that asks the same look-up again and again, and
// says once when the model has made so many calls that it should wrap up. A plain value, kept
// for the whole task by the conversation that owns it and changed only under its lock.
class LoopGuard {
  public:
    enum class Verdict {
        proceed,  // carry the call out
        warn,     // do not run it; tell the model it repeats itself
        stop,     // do not run it; the model must stop looking and answer
    };

    using Names = std::set<std::string, std::less<>>;

    // Calls watched for repeats.
    static const Names& lookups();
    // Look-ups that any other tool makes stale.
    static const Names& fileLookups();

    // A look-up seen at most this many calls earlier is a repeat.
    static constexpr int window = 11;
    // From this many repeats in the task on, every repeat stops.
    static constexpr int repeatsBeforeStop = 3;
    // The call count from which the wrap-up note is due, once.
    static constexpr int wrapUpCalls = 30;

    // Counts the call and judges it, before it is carried out.
    Verdict check(const ToolCall& call);

    // The tool name, "|" and the arguments as compact JSON with sorted keys, without "status",
    // each text trimmed and lower-cased. Arguments that are not a JSON object read as {}.
    static std::string signature(const ToolCall& call);

    // True exactly once per task: at the first ask after `wrapUpCalls` calls or more.
    bool wrapUpDue();

    int calls() const { return calls_; }
    int repeats() const { return repeats_; }

    friend bool operator==(const LoopGuard&, const LoopGuard&) = default;

  private:
    std::map<std::string, int, std::less<>> seen_;  // signature -> number of the call last seen
    int repeats_ = 0;
    int calls_ = 0;
    bool warned_ = false;
};

}  // namespace tovin
