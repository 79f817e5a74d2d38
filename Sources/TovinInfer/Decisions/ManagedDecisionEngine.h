#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "TovinCore/Decisions/Decision.h"
#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class HttpClient;

// The decision model answered by the managed engine server on this computer. Each call makes
// sure the decision server runs for the model and sends it one request with every question:
//  - `devareRuv`: the decision model's own request to "v1/devareruv". Before its first question
//    the engine proves that the weights on disk are the published ones by their SHA-256.
//  - `schema`: a GGUF model the person named, asked through the engine's chat request with its
//    answer held to a JSON schema of the decision reply (each probability or confidence one of
//    0, 0.1 … 1, each choice one of its labels), and read as that reply. Its file was checked
//    against the hub's digest when it was downloaded.
//
// Calls may overlap from any thread; the weight check runs under a lock so that two first calls
// never hash the file at the same time, and once it has passed it is never repeated.
class ManagedDecisionEngine : public FieldDecisionEngine {
  public:
    // Gives the address and key of a running server for a model folder, starting it when needed
    // and waiting at most the given time (the managed server's `ensure`).
    using Ensure = std::function<LlamaServer::Endpoint(
        const std::filesystem::path& model, std::chrono::seconds wait, std::stop_token stop)>;

    static constexpr std::string_view weightsFile = "model.safetensors";
    static constexpr std::string_view servedModel = "oska-rl-agent";
    static constexpr std::chrono::seconds startWait{120};
    static constexpr std::chrono::seconds requestTimeout{30};
    static constexpr std::size_t readChunk = 8 * 1024 * 1024;
    static constexpr std::string_view mismatch =
        "Devare Ruv's files don't match the published ones. Remove and download them again in "
        "Settings \u203a Browser.";

    enum class Wire { devareRuv, schema };

    // `folder` holds the model; `sha256` is the published digest of the decision model's weights
    // (64 lower-case hex digits), unused on the `schema` wire.
    ManagedDecisionEngine(std::filesystem::path folder, std::string sha256, Ensure ensure,
                          std::shared_ptr<const HttpClient> session, Wire wire = Wire::devareRuv);

    DecisionAnswers decide(std::string_view state, const DecisionQuestions& questions,
                           std::stop_token stop) override;
    // Throws the file's error or AssistantProblem `mismatch` before anything is sent, the
    // server's error unchanged, the client's HttpError, and InferenceError badReply for a status
    // other than 200 or (on the `schema` wire) a reply without a message to read.
    DecisionAnswers decide(const std::map<std::string, std::string>& fields,
                           const DecisionQuestions& questions, std::stop_token stop) override;

    // Checks the weights once; a failed check is repeated by the next call.
    void verify();

    // The schema a `schema` answer is held to.
    static Json answerSchema(const DecisionQuestions& questions);
    // The chat request of the `schema` wire: the page's fields and the questions for the model to
    // read, the schema, no thinking, a bounded answer.
    static std::string schemaBody(const std::map<std::string, std::string>& fields,
                                  const DecisionQuestions& questions);
    // The answers a chat reply's message holds (its text read as a decision reply).
    static DecisionAnswers schemaAnswers(std::string_view reply);

    // The file's SHA-256 as 64 lower-case hex digits, read 8 MiB at a time. Throws
    // std::filesystem::filesystem_error when the file cannot be opened or read.
    static std::string sha256(const std::filesystem::path& file);

  private:
    std::filesystem::path folder_;
    std::string sha256_;
    Ensure ensure_;
    std::shared_ptr<const HttpClient> session_;
    Wire wire_;
    std::mutex verifyMutex_;
    bool verified_ = false;
};

}  // namespace tovin
