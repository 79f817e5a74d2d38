#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TovinCore/Browsing/BrowsePage.h"

namespace tovin {

class FieldDecisionEngine;
class MainExecutor;

// The developer switches' self-checks, as the app runs them: each works on a thread of its own
// (they block on models and servers) and hands its log lines to the main executor. They are meant
// to quit the app after their line, so nothing of theirs outlives the run.
namespace DeveloperChecks {

// The canned flight-search page of the quick check, for `destination`, with results or without.
BrowsePage flightPage(const std::string& destination, bool results);

// Asks `engine` (none: "quickCheck: no decision engine") the three canned browsing questions,
// one line each: goal, the time of the call, the answer's text.
std::vector<std::string> quickCheckLines(FieldDecisionEngine* engine);

// The shell's functions: the work on a thread, `done` on `main`.
void quickCheck(std::shared_ptr<MainExecutor> main,
                std::function<void(std::vector<std::string>)> done);
void tidyCheck(std::shared_ptr<MainExecutor> main, const std::string& text,
               std::function<void(std::string)> done);
// False (and nothing runs) when the local catalogue lacks `model`.
bool pingAssistant(std::shared_ptr<MainExecutor> main, const std::string& model,
                   std::function<void(std::string)> done);

}  // namespace DeveloperChecks
}  // namespace tovin
