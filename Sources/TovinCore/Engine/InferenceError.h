#pragma once

#include <string>
#include <variant>

#include "TovinCore/Actions/CaseOf.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin {

// The engines' error, shared by the online and the local engines and read by the agent loop,
// which turns an `http` status into a sentence for the person. Like the computers' errors its
// text (`what()`) is the case name with the payload in parentheses, texts quoted:
// `http(401, "Unauthorized")`, `notLocal("http://example.com/")`, `badReply`.
class InferenceError : public Error {
  public:
    struct NotLocal {  // an engine address whose host is not this computer
        std::string address;
        friend bool operator==(const NotLocal&, const NotLocal&) = default;
    };
    struct Http {  // a status other than 200 (0: no HTTP response) and the reply's text
        int status = 0;
        std::string body;
        friend bool operator==(const Http&, const Http&) = default;
    };
    struct BadReply {  // a reply without usable content
        friend bool operator==(const BadReply&, const BadReply&) = default;
    };
    using Value = std::variant<NotLocal, Http, BadReply>;

    explicit InferenceError(Value value);
    template <CaseOf<Value> Case>
    InferenceError(Case&& value)  // NOLINT: implicit on purpose
        : InferenceError(Value(std::forward<Case>(value))) {}

    static InferenceError notLocal(std::string address) { return NotLocal{std::move(address)}; }
    static InferenceError http(int status, std::string body) {
        return Http{status, std::move(body)};
    }
    static InferenceError badReply() { return BadReply{}; }

    const Value& value() const { return value_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }

    friend bool operator==(const InferenceError& a, const InferenceError& b) {
        return a.value_ == b.value_;
    }

  private:
    Value value_;
};

}  // namespace tovin
