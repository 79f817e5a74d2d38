#include "TovinApp/App/EngineChoice.h"

#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinInfer/Decisions/OskaDecisionClient.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinInfer/Engine/LocalServerEngine.h"
#include "TovinInfer/Engine/MockEngine.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinInfer/Managed/MissingAssistant.h"
#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin::TovinApp {
namespace {

constexpr std::string_view engineChoiceBase = "http://127.0.0.1:8090";
constexpr std::string_view engineChoiceDecisions = "http://127.0.0.1:8092";
constexpr std::string_view engineChoiceNoAddress =
    "Add the server\u2019s address (https://\u2026) in Settings \u203a Assistant.";

std::shared_ptr<UserDefaults> engineChoiceDefaults(const EngineInputs& inputs) {
    return inputs.defaults ? inputs.defaults : UserDefaults::standard();
}

OnlineAssistantKey& engineChoiceKeys(const EngineInputs& inputs) {
    return inputs.keys != nullptr ? *inputs.keys : OnlineAssistantKey::standard();
}

// The online service's session: it goes through the person's proxy when one is set.
std::shared_ptr<const HttpClient> engineChoiceSession(const EngineInputs& inputs) {
    if (inputs.http) {
        return inputs.http;
    }
    static const auto shared = std::make_shared<const HttpClient>();
    return shared;
}

// The online engine: the key is fixed when it is built, everything else is read from the
// settings again at each request, so a running task follows the person's changes.
std::shared_ptr<ToolCallingEngine> engineChoiceOnline(const AssistantSettings& assistant,
                                                      std::string key,
                                                      std::shared_ptr<UserDefaults> defaults,
                                                      std::shared_ptr<const HttpClient> session) {
    const auto base = assistant.onlineBase();
    if (!base) {
        return std::make_shared<MissingAssistant>(
            AssistantProblem(std::string(engineChoiceNoAddress)));
    }
    const CloudEngine engine(
        std::move(key),
        [defaults] { return TovinSettingsStore::assistant(*defaults).activeModel(); },
        std::move(session),
        [defaults] { return TovinSettingsStore::assistant(*defaults).reasoning; },
        [defaults] { return TovinSettingsStore::assistant(*defaults).fallbacks; });
    auto online = std::make_shared<CloudEngine>(engine.at(assistant.service, base));
    online->firstWordLimit = assistant.firstWordLimit(false);
    return online;
}

}  // namespace

std::shared_ptr<InferenceEngine> makeEngine(const EngineInputs& inputs) {
    const auto defaults = engineChoiceDefaults(inputs);
    if (const auto folder = defaults->string("mock")) {
        try {
            return std::make_shared<MockEngine>(std::filesystem::path(*folder));
        } catch (const std::exception&) {
            // Scripts that cannot be read leave the local chat server as the engine.
        }
    }
    try {
        return std::make_shared<LocalServerEngine>(*Url::parse(engineChoiceBase),
                                                   LocalServerEngine::Models::qwen3VL(),
                                                   HttpClient::loopback(inputs.http.get()));
    } catch (const Error&) {
        return nullptr;
    }
}

std::shared_ptr<DecisionEngine> makeDecisions(const EngineInputs& inputs) {
    const auto defaults = engineChoiceDefaults(inputs);
    if (defaults->string("mock")) {
        return nullptr;
    }
    if (engineChoiceKeys(inputs).exists()) {
        return nullptr;
    }
    if (TovinSettingsStore::assistant(*defaults).provider == AssistantSettings::Provider::local) {
        return nullptr;
    }
    try {
        return std::make_shared<OskaDecisionClient>(*Url::parse(engineChoiceDecisions),
                                                    HttpClient::loopback(inputs.http.get()));
    } catch (const Error&) {
        return nullptr;
    }
}

std::function<std::shared_ptr<ToolCallingEngine>()> toolEngineBuilder(EngineInputs inputs,
                                                                      bool mockSet) {
    return [inputs = std::move(inputs), mockSet]() -> std::shared_ptr<ToolCallingEngine> {
        if (mockSet) {
            return nullptr;
        }
        const auto defaults = engineChoiceDefaults(inputs);
        const AssistantSettings assistant = TovinSettingsStore::assistant(*defaults);
        if (assistant.provider == AssistantSettings::Provider::local) {
            if (assistant.local.app == LocalAssistant::App::tovin) {
                if (const auto model = LocalModels::named(assistant.local.name)) {
                    auto builtIn = std::make_shared<BuiltInAssistant>(
                        *model, assistant.reasoning,
                        assistant.local.context(*model, ComputerHardware::current()));
                    builtIn->callLimit = assistant.local.callLimit();
                    builtIn->firstWordLimit = assistant.firstWordLimit(true);
                    return builtIn;
                }
            }
            try {
                auto engine = std::make_shared<LocalAssistantEngine>(
                    assistant.local, assistant.reasoning, HttpClient::loopback(inputs.http.get()));
                engine->firstWordLimit = assistant.firstWordLimit(true);
                return engine;
            } catch (const Error&) {
                return nullptr;
            }
        }
        auto key = engineChoiceKeys(inputs).load(assistant.service);
        if (!key) {
            return std::make_shared<MissingAssistant>(missingKey(assistant));
        }
        return engineChoiceOnline(assistant, std::move(*key), defaults,
                                  engineChoiceSession(inputs));
    };
}

}  // namespace tovin::TovinApp
