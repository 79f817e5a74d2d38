#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace tovin {

// A short structured question put to the decision model about a task or a page.
class DecisionQuestion {
  public:
    struct Option {
        std::string label;    // what the answer names
        std::string meaning;  // what choosing it means
        friend bool operator==(const Option&, const Option&) = default;
    };
    struct YesNo {
        std::string instructions;
        friend bool operator==(const YesNo&, const YesNo&) = default;
    };
    struct Choice {
        std::string instructions;
        std::vector<Option> options;  // compared in order
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    using Value = std::variant<YesNo, Choice>;

    // Implicit on purpose, so a case reads as the question.
    DecisionQuestion(YesNo value) : value_(std::move(value)) {}   // NOLINT
    DecisionQuestion(Choice value) : value_(std::move(value)) {}  // NOLINT

    const Value& value() const { return value_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }

    friend bool operator==(const DecisionQuestion&, const DecisionQuestion&) = default;

  private:
    Value value_;
};

// The decision model's answer to one question.
class DecisionAnswer {
  public:
    struct YesNo {
        double probability = 0;  // that the answer is yes, 0 to 1
        friend bool operator==(const YesNo&, const YesNo&) = default;
    };
    struct Choice {
        std::string label;
        double confidence = 0;  // 0 to 1
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    using Value = std::variant<YesNo, Choice>;

    // Implicit on purpose, so a case reads as the answer.
    DecisionAnswer(YesNo value) : value_(value) {}              // NOLINT
    DecisionAnswer(Choice value) : value_(std::move(value)) {}  // NOLINT

    const Value& value() const { return value_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }

    friend bool operator==(const DecisionAnswer&, const DecisionAnswer&) = default;

  private:
    Value value_;
};

// Questions by an identifier the asker chooses; answers come back under the same identifiers, and
// a question without a usable answer is missing from them.
using DecisionQuestions = std::map<std::string, DecisionQuestion>;
using DecisionAnswers = std::map<std::string, DecisionAnswer>;

}  // namespace tovin
