#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "TovinCore/Agent/ScreenSnapshot.h"

namespace tovin {

// A second opinion on a planner's "done": whether the screen and the files show what the request
// asked for. Implementations are immutable and shared by every task; `missing` runs on the
// task's thread, for several tasks at once.
class CompletionChecker {
  public:
    virtual ~CompletionChecker() = default;

    // Nothing when the work looks complete as far as this checker can tell; otherwise, in a few
    // words, what is still missing. Never throws: a checker that cannot tell answers nothing, so
    // a broken or absent model cannot hold a task open. A stopped task answers nothing.
    virtual std::optional<std::string> missing(const std::string& request,
                                               const std::string& summary,
                                               const ScreenSnapshot& snapshot,
                                               std::stop_token stop) const = 0;
};

// Asks `local` only while no online assistant is configured: an online assistant is trusted with
// its own finish.
class ChoosingChecker : public CompletionChecker {
  public:
    // `online` is called from any task's thread.
    ChoosingChecker(std::function<bool()> online, std::shared_ptr<const CompletionChecker> local)
        : online_(std::move(online)), local_(std::move(local)) {}

    std::optional<std::string> missing(const std::string& request, const std::string& summary,
                                       const ScreenSnapshot& snapshot,
                                       std::stop_token stop) const override;

    // What the loop is handed: none when there is no local checker and no online assistant right
    // now; otherwise this checker.
    std::shared_ptr<const CompletionChecker> orNil() const;

  private:
    std::function<bool()> online_;
    std::shared_ptr<const CompletionChecker> local_;
};

// Takes every finish at its word. Nothing in the app makes one; it completes the family.
class TrustsAnswer : public CompletionChecker {
  public:
    std::optional<std::string> missing(const std::string&, const std::string&,
                                       const ScreenSnapshot&, std::stop_token) const override {
        return std::nullopt;
    }
};

}  // namespace tovin
