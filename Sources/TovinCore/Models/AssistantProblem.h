#pragma once

#include <string>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// What the assistant engines throw when the assistant itself cannot work: a sentence for the
// person that says what is wrong and, as a rule, where to fix it ("Add the server’s address
// (https://…) in Settings › Assistant.").
class AssistantProblem : public Error {
  public:
    explicit AssistantProblem(const std::string& message) : Error(message) {}

    std::string message() const { return what(); }

    friend bool operator==(const AssistantProblem& a, const AssistantProblem& b) {
        return a.message() == b.message();
    }
};

}  // namespace tovin
