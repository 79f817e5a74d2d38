#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "TovinCore/Decisions/Decision.h"
#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

class HttpClient;

// The decision model served by Ollama on this computer: answers the browsing sub-agent's
// questions through Ollama's "v1/devareruv", tells whether Ollama can serve the model (`find`)
// and fetches the model through Ollama (`pull`). `body` is the one request format of that
// endpoint, shared with the decision engine on the managed server.
//
// An immutable value; calls may overlap from any thread. Transport failures are thrown as the
// client's HttpError; stops end a call with Cancelled or HttpError (cancelled).
class OllamaDevareRuv : public FieldDecisionEngine {
  public:
    static constexpr std::string_view ollama = "http://127.0.0.1:11434";
    static constexpr std::array<std::string_view, 3> models{"nimble", "var1", "var1:0.8b"};
    static constexpr std::string_view minimumVersion = "0.35";

    // What Ollama at an address can do for the decision model.
    struct Ready {
        std::shared_ptr<OllamaDevareRuv> engine;
    };
    struct OldOllama {
        std::string version;
        friend bool operator==(const OldOllama&, const OldOllama&) = default;
    };
    struct NoOllama {
        friend bool operator==(const NoOllama&, const NoOllama&) = default;
    };
    struct NoModel {
        friend bool operator==(const NoModel&, const NoModel&) = default;
    };
    using Status = std::variant<Ready, OldOllama, NoOllama, NoModel>;
    // The engine of a ready status.
    static std::shared_ptr<OllamaDevareRuv> engine(const Status& status);

    // Throws InferenceError notLocal unless the host is "127.0.0.1" or "localhost".
    OllamaDevareRuv(Url base, std::string model, std::shared_ptr<const HttpClient> session);

    const Url& base() const { return base_; }
    const std::string& model() const { return model_; }

    DecisionAnswers decide(std::string_view state, const DecisionQuestions& questions,
                           std::stop_token stop) override;
    // One request with a 12 s limit; a status other than 200 is InferenceError badReply.
    DecisionAnswers decide(const std::map<std::string, std::string>& fields,
                           const DecisionQuestions& questions, std::stop_token stop) override;

    // {"keep_alive": "30m" (with keepAlive), "model", "questions" (encoded without "order"),
    // "state"}, keys sorted at every level, written compactly.
    static std::string body(std::string_view model,
                            const std::map<std::string, std::string>& fields,
                            const DecisionQuestions& questions, bool keepAlive);

    // Reads "api/version" and "api/tags" (2 s each). Never throws.
    static Status find(const Url& base, std::shared_ptr<const HttpClient> session,
                       std::stop_token stop = {});

    // Asks Ollama to fetch `name`, reporting completed / total of each progress line and 1.0 at a
    // clean end. Throws InferenceError badReply for a status other than 200 and AssistantProblem
    // with Ollama's text for an error line.
    static void pull(std::string_view name, const Url& base,
                     const std::function<void(double)>& progress,
                     std::shared_ptr<const HttpClient> session, std::stop_token stop = {});

  private:
    Url base_;
    std::string model_;
    std::shared_ptr<const HttpClient> session_;
};

}  // namespace tovin
