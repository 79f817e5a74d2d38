#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "TovinCore/Decisions/Decision.h"
#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class HttpClient;

// The decision service on this computer, asked over HTTP: one POST of "decide" per call, with
// every question of the call at once. Also the one wire format of decision questions and answers,
// which the Ollama and the managed-server decision engines share (`encode`, `decode`).
//
// An immutable value; calls may overlap from any thread. Each call is one request with a 5 s
// idle limit; a transport failure is thrown as the client's HttpError.
class OskaDecisionClient : public DecisionEngine {
  public:
    // Throws InferenceError notLocal (with the address's text) unless the host is exactly
    // "127.0.0.1" or "localhost".
    OskaDecisionClient(Url base, std::shared_ptr<const HttpClient> session);

    const Url& base() const { return base_; }

    // Throws InferenceError badReply for a status other than 200, and what `decode` throws.
    DecisionAnswers decide(std::string_view state, const DecisionQuestions& questions,
                           std::stop_token stop) override;

    // Each question as the service reads it: {"type": "noul", "instructions"} or {"type":
    // "choice", "instructions", "criteria": {label: meaning}, "order": [labels]}. A repeated label
    // keeps its first meaning.
    static Json encode(const DecisionQuestions& questions);
    // The answers of a reply: a numeric (or boolean) "noul" is a yes/no answer, else a string
    // "choice" with its "confidence" (0 when not a number); other entries are left out. Throws
    // DecodingError for text that is not JSON, and InferenceError badReply unless "answers" is an
    // object of objects.
    static DecisionAnswers decode(std::string_view body);

    // `base` with one path component appended ("…/v1/" + "decide" gives "…/v1/decide").
    static std::string appending(const Url& base, std::string_view component);
    // Whether an address names this computer as the decision engines require.
    static bool isLocal(const Url& base);

  private:
    Url base_;
    std::shared_ptr<const HttpClient> session_;
};

}  // namespace tovin
