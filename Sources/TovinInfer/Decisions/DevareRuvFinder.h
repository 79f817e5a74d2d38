#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinInfer/Decisions/OllamaDevareRuv.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

class HttpClient;

// Which decision engine answers the browsing sub-agent's quick questions: the on-device one when
// its model and the engine program are there (a downloaded GGUF build the person named in the
// user default `modelKey`, else the decision model), else the model served by Ollama when Ollama
// can serve it, else none. Keeps the latest Ollama check for a minute so that views can show it
// without asking Ollama again and again.
//
// Calls may come from any thread. The lock is never held across a check: two callers that both
// find the kept status stale each check, and the last to finish leaves its result.
class DevareRuvFinder {
  public:
    static constexpr Clock::Duration statusLifetime = std::chrono::seconds(60);
    // The user default that names a catalogue entry (its id) to answer the decisions.
    static constexpr std::string_view modelKey = "tovin.decisions.model";

    struct Config {
        Url ollama;
        std::shared_ptr<const HttpClient> session;
        Clock* clock = nullptr;  // the system clock when null
        // Whether the decision model is installed and the engine program exists; none: never.
        std::function<bool()> nativeAvailable;
        // Makes the on-device engine; called at most once per finder.
        std::function<std::shared_ptr<FieldDecisionEngine>()> makeNative;
    };

    explicit DevareRuvFinder(Config config);

    // The finder of the app: Ollama at its default address through a client that never uses a
    // proxy.
    static DevareRuvFinder& shared();

    // The kept status when it is younger than a minute and `refresh` is false; else a new check.
    // Never throws.
    OllamaDevareRuv::Status status(bool refresh, std::stop_token stop = {});
    // The on-device engine (the same object on every call) when available; else Ollama's when
    // ready; else null. Never throws.
    std::shared_ptr<FieldDecisionEngine> engine(std::stop_token stop = {});

  private:
    Config config_;
    Clock& clock_;
    std::mutex mutex_;
    std::optional<OllamaDevareRuv::Status> status_;
    std::optional<Clock::TimePoint> checked_;
    std::shared_ptr<FieldDecisionEngine> native_;
};

}  // namespace tovin
