#include "TovinCore/Settings/LocalAssistant.h"

#include <algorithm>

#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

std::string_view LocalAssistant::appLabel(App app) {
    switch (app) {
        case App::tovin:
            return "Tovin";
        case App::ollama:
            return "Ollama";
        case App::lmStudio:
            return "LM Studio";
        case App::llamaCpp:
            return "llama.cpp";
        case App::vllm:
            return "vLLM";
        case App::other:
            return "Other";
    }
    return {};
}

std::string_view LocalAssistant::appAddress(App app) {
    switch (app) {
        case App::tovin:
            return "";
        case App::ollama:
            return "http://127.0.0.1:11434";
        case App::lmStudio:
            return "http://127.0.0.1:1234";
        case App::llamaCpp:
            return "http://127.0.0.1:8080";
        case App::vllm:
            return "http://127.0.0.1:8000";
        case App::other:
            return "http://127.0.0.1:8000";
    }
    return {};
}

std::string_view LocalAssistant::appHowToGet(App app) {
    switch (app) {
        case App::tovin:
            return "Tovin downloads it for you";
        case App::ollama:
            return "In a terminal: ollama pull qwen3.5:9b";
        case App::lmStudio:
            return "In LM Studio: search Qwen3.5 9B, download it, then start the server (Developer "
                   "tab)";
        case App::llamaCpp:
            return "In a terminal: llama-server -hf unsloth/Qwen3.5-9B-GGUF:Q4_K_M";
        case App::vllm:
            return "In a terminal: vllm serve Qwen/Qwen3.5-9B";
        case App::other:
            return "Any app with an OpenAI-compatible server on this computer";
    }
    return {};
}

std::string LocalAssistant::appSuggestion(App app) {
    switch (app) {
        case App::tovin:
            // Made for the settings' defaults on the way to the first window, where the first
            // start on a machine cannot wait for its memory to be measured.
            return builtInSuggestion(LocalModels::all(), ComputerHardware::known());
        case App::ollama:
            return "qwen3.5:9b";
        case App::lmStudio:
            return "qwen/qwen3.5-9b";
        case App::llamaCpp:
            return "unsloth/Qwen3.5-9B-GGUF:Q4_K_M";
        case App::vllm:
            return "Qwen/Qwen3.5-9B";
        case App::other:
            return "";
    }
    return {};
}

std::string LocalAssistant::builtInSuggestion(const std::vector<LocalModel>& list,
                                              const ComputerHardware& hardware) {
    const LocalModel* chosen = nullptr;
    for (const auto& entry : list) {
        if (!entry.isDownloaded() || !LocalModels::fit(entry, hardware).isQuick()) {
            continue;
        }
        if (chosen == nullptr || chosen->rank.value_or(0) < entry.rank.value_or(0)) {
            chosen = &entry;
        }
    }
    if (chosen != nullptr) {
        return chosen->id;
    }
    return LocalModels::recommended(hardware, list).id;
}

std::optional<std::string> LocalAssistant::measuredChoice(const LocalAssistant& local,
                                                          std::string_view automatic,
                                                          const std::vector<LocalModel>& list,
                                                          const ComputerHardware& measured) {
    if (local.app != App::tovin || local.name != automatic) {
        return std::nullopt;
    }
    std::string suggested = builtInSuggestion(list, measured);
    if (suggested == local.name) {
        return std::nullopt;
    }
    return suggested;
}

LocalAssistant LocalAssistant::make(App app, std::optional<std::string> address,
                                    std::optional<std::string> name) {
    LocalAssistant made;
    made.app = app;
    made.address = address ? std::move(*address) : std::string(appAddress(app));
    made.name = name ? std::move(*name) : appSuggestion(app);
    return made;
}

std::int64_t LocalAssistant::context(const LocalModel& model,
                                     const ComputerHardware& hardware) const {
    if (const auto chosen = contexts.find(model.id); chosen != contexts.end()) {
        return std::min(model.maxContext(), std::max<std::int64_t>(chosen->second, 2048));
    }
    return LocalModels::suggestedContext(model, hardware);
}

std::chrono::milliseconds LocalAssistant::callLimit() const {
    const std::int64_t minutes = std::clamp(callMinutes.value_or(defaultCallMinutes),
                                            callMinuteChoices.front(), callMinuteChoices.back());
    return std::chrono::minutes(minutes);
}

std::optional<LocalModel> LocalAssistant::builtIn() const {
    if (app != App::tovin) {
        return std::nullopt;
    }
    return LocalModels::named(name);
}

void Codec<LocalAssistant>::encode(Json& out, const LocalAssistant& value,
                                   const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("app", value.app);
    w.required("address", value.address);
    w.required("name", value.name);
    w.required("contexts", value.contexts);
    w.optional("callMinutes", value.callMinutes);
}

LocalAssistant Codec<LocalAssistant>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    LocalAssistant value;
    value.app = r.required<LocalAssistant::App>("app");
    auto address = r.optional<std::string>("address");
    auto name = r.optional<std::string>("name");
    value.contexts = r.optional<std::map<std::string, std::int64_t>>("contexts", {});
    value.callMinutes = r.optional<std::int64_t>("callMinutes");
    value.address =
        address ? std::move(*address) : std::string(LocalAssistant::appAddress(value.app));
    value.name = name ? std::move(*name) : LocalAssistant::appSuggestion(value.app);
    return value;
}

}  // namespace tovin
