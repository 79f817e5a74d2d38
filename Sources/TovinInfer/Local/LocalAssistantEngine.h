#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/AgentReply.h"
#include "TovinCore/Engine/ChatTurn.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Engine/ToolSpec.h"
#include "TovinCore/Limits/CallLimits.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinCore/Settings/LocalAssistant.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Http/HttpResponse.h"

namespace tovin {

class HttpClient;
struct HttpRequest;

// The engine for a chat-completions server on this computer: Ollama, LM Studio, llama.cpp's
// server, vLLM, any server the person names, and the managed engine server (`managed`). It speaks
// the online engine's request bodies and reply reader, and adds what a local server needs: only
// loopback addresses, a thinking switch per app, "<think>" blocks cut from the text, person-facing
// errors, one start of the server app when nothing answers, and reading progress on the managed
// server.
//
// A copyable value: copies share the HTTP client, which should be made with `noProxy` (loopback
// traffic never goes through a proxy). Calls may run from several threads at once;
// during a streamed request to the managed server the task's sink is called from two threads.
class LocalAssistantEngine final : public InferenceEngine, public ToolCallingEngine {
  public:
    using App = LocalAssistant::App;
    using Reasoning = AssistantSettings::Reasoning;
    // Starts the app serving `assistant` and returns once it answers; throws
    // LocalAppStarter::Failure or the launch's error otherwise.
    using Starter = std::function<void(const LocalAssistant& assistant, std::stop_token stop)>;

    // The address is read by ServerAddress::base (with or without "/v1", a scheme or a trailing
    // slash); throws InferenceError notLocal when it is not a URL (the address as given) or its
    // host is not this computer (the address trimmed).
    LocalAssistantEngine(const LocalAssistant& assistant,
                         std::shared_ptr<const HttpClient> session);
    LocalAssistantEngine(const LocalAssistant& assistant, Reasoning reasoning,
                         std::shared_ptr<const HttpClient> session);
    LocalAssistantEngine(Url base, std::string name, App app,
                         std::shared_ptr<const HttpClient> session);

    const Url& base() const { return base_; }
    const std::string& name() const { return name_; }
    App app() const { return app_; }

    Reasoning reasoning = Reasoning::automatic;
    std::optional<std::string> key;
    bool managed = false;
    // The app start used when the server does not answer; by default the local app starter with
    // a 90 s wait that probes the model list.
    Starter starter;
    // How long one turn may take in all. Past it the turn ends with SlowAssistant, which counts
    // what a streamed turn wrote until then: the server was reached and was working.
    std::chrono::milliseconds callLimit = CallLimits::localModel;
    // How long a streamed turn waits for the server's first word (its reading progress counts);
    // past it the turn ends with SilentAssistant. None: only the idle and call limits.
    std::optional<std::chrono::milliseconds> firstWordLimit =
        std::chrono::seconds(AssistantSettings::defaultLocalFirstWordSeconds);

    std::string generate(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                         std::stop_token stop) override;
    using InferenceEngine::generateJSON;
    std::string generateJSON(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                             const std::optional<std::set<std::string>>& keys,
                             std::stop_token stop) override;
    AgentReply respond(const std::vector<AgentMessage>& messages,
                       const std::vector<ToolSpec>& tools, bool webTools, int maxTokens,
                       std::stop_token stop) override;

    // What a task is told when the server answered with an error status (problem()), with what
    // the settings' check needs to say it in its own words: the status, the reply as kept (at
    // most 4000 bytes), whether the model list has the model, and the address asked.
    class Refused : public AssistantProblem {
      public:
        Refused(const AssistantProblem& told, int status, std::string body,
                std::optional<bool> listed, std::string address)
            : AssistantProblem(told.message()),
              status(status),
              body(std::move(body)),
              listed(listed),
              address(std::move(address)) {}
        int status;
        std::string body;
        std::optional<bool> listed;
        std::string address;
    };

    // Throws when the server cannot answer one short request, sent as a task's are (to the same
    // path, streamed). `within` bounds both the wait for the first word (SilentAssistant) and
    // the whole answer (SlowAssistant); none keeps the engine's own limits.
    void check(std::stop_token stop = {},
               std::optional<std::chrono::milliseconds> within = std::nullopt);

    // The models the server at `address` offers, asked at the root ServerAddress::base gives
    // (5 s limit). Throws InferenceError notLocal, InferenceError http with the reply's first
    // 200 bytes for a status other than 200, or the HTTP client's error.
    static std::vector<std::string> installed(const std::string& address, const HttpClient& session,
                                              std::stop_token stop = {});
    // The sorted string ids of a models reply's "data"; empty for anything else.
    static std::vector<std::string> names(std::string_view reply);
    // The trimmed text of the first "<think>" block; none when missing, unclosed or empty.
    static std::optional<std::string> thinking(std::string_view text);
    // The trimmed text with the first "<think>" block cut out (an unclosed one takes the rest).
    static std::string withoutThinking(std::string_view text);
    // What a task is told when the server answered with an error status: a missing model by its
    // name, a missing path by `address` (the address asked) and the server's words (missesPath
    // tells them apart), any other error by what the server said (`reply`, its body). `listed`:
    // whether the server's model list has the model, when it could be read.
    static AssistantProblem problem(int status, App app, const std::string& name,
                                    std::string_view reply = {}, std::string_view address = {},
                                    std::optional<bool> listed = std::nullopt);
    // Whether a 404 whose words are `said` misses the path rather than the model `name`: not when
    // the words name a model or the list lacks it; yes when the list has it; else when there are
    // words at all.
    static bool missesPath(std::string_view said, const std::string& name,
                           std::optional<bool> listed);
    // Whether a server's words say anything: an empty object or a bare status line does not.
    static bool hasWords(std::string_view said);
    // "<label> answered with error <status> (“<what it said>”)", for every place that reports a
    // server's error answer.
    static std::string answeredWithError(const std::string& label, int status,
                                         std::string_view reply);
    // The same for Tovin's own engine (`managed`), which names it, another model and its log.
    static AssistantProblem engineProblem(int status, const std::filesystem::path& log);
    static bool isLocalHost(const Url& url);

  private:
    void noThinking(nlohmann::json& body) const;
    std::string post(nlohmann::json& body, std::chrono::seconds timeout, std::stop_token stop);
    std::string send(nlohmann::json& body, std::chrono::seconds timeout,
                     std::stop_token stop) const;
    // One request and its reply: streamed to `sink` (each piece counted first) when there is one,
    // with the reading watch on the managed server.
    std::pair<std::string, HttpResponse> exchange(
        const HttpRequest& request, const std::shared_ptr<const Streaming::Sink>& sink,
        const std::function<void(const std::string&)>& count, std::stop_token stop) const;
    std::string complete(const std::vector<ChatTurn>& turns, int maxTokens, bool json,
                         std::stop_token stop);

    Url base_;
    std::string name_;
    App app_;
    std::shared_ptr<const HttpClient> session_;
};

}  // namespace tovin
