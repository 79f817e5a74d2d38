#include "TovinInfer/Managed/MissingAssistant.h"

#include "TovinCore/Engine/AgentReply.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"

namespace tovin {

AgentReply MissingAssistant::respond(const std::vector<AgentMessage>& /*messages*/,
                                     const std::vector<ToolSpec>& /*tools*/, bool /*webTools*/,
                                     int /*maxTokens*/, std::stop_token /*stop*/) {
    throw problem_;
}

std::string MissingAssistant::generate(const std::vector<ChatTurn>& /*turns*/, bool /*large*/,
                                       int /*maxTokens*/, std::stop_token /*stop*/) {
    throw problem_;
}

std::string displayName(const AssistantSettings& settings) {
    switch (settings.mode()) {
        case AssistantMode::onThisComputer:
            if (const auto model = LocalModels::named(settings.local.name)) {
                return model->name;
            }
            return settings.local.name;
        case AssistantMode::online: {
            const std::string active = settings.activeModel();
            for (const ModelSuggestion& suggestion :
                 OnlineServices::suggestions(settings.service)) {
                if (suggestion.id == active) {
                    return suggestion.name;
                }
            }
            std::string last;
            std::size_t start = 0;
            while (start <= active.size()) {
                const std::size_t slash = std::min(active.find('/', start), active.size());
                if (slash > start) {
                    last = active.substr(start, slash - start);
                }
                start = slash + 1;
            }
            return last.empty() ? active : last;
        }
        case AssistantMode::advanced:
            return settings.local.name + " in " +
                   std::string(LocalAssistant::appLabel(settings.local.app));
    }
    return settings.local.name;
}

AssistantProblem missingKey(const AssistantSettings& settings) {
    return AssistantProblem("Tovin needs an assistant to think with. Add your " +
                            OnlineServices::name(settings.service) +
                            " key in Settings \u203a Assistant, or choose one that runs on this "
                            "computer.");
}

std::optional<std::string> setupProblem(const AssistantSettings& settings,
                                        OnlineAssistantKey& keys) {
    if (settings.provider == AssistantSettings::Provider::local) {
        if (settings.local.app != LocalAssistant::App::tovin) {
            return std::nullopt;
        }
        const auto model = LocalModels::named(settings.local.name);
        if (!model || model->isDownloaded()) {
            return std::nullopt;
        }
        return "Download " + model->name + ", or choose another assistant.";
    }
    if (!keys.exists(settings.service)) {
        return "Add your " + OnlineServices::name(settings.service) +
               " key, or choose an assistant that runs on this computer.";
    }
    if (!settings.onlineBase()) {
        return std::string("Add the server\u2019s address.");
    }
    return std::nullopt;
}

std::optional<std::string> setupProblem(const AssistantSettings& settings) {
    return setupProblem(settings, OnlineAssistantKey::standard());
}

}  // namespace tovin
