#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Settings/LocalAssistant.h"
#include "TovinCore/Settings/OnlineService.h"
#include "TovinCore/Settings/WebSearchProvider.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// The three-way assistant choice of onboarding and the settings window; never stored itself, but
// sent by its case name in the usage counts ("thinks"), where the service knows "onThisMac".
enum class AssistantMode { onThisComputer, online, advanced };

template <>
struct EnumCases<AssistantMode> {
    static constexpr std::array<std::string_view, 3> names{"onThisMac", "online", "advanced"};
};

std::string assistantModeLabel(AssistantMode mode);    // in the interface language
std::string assistantModeSummary(AssistantMode mode);  // in the interface language

// The person's choice and tuning of the assistant that thinks for every task. A plain value; the
// field `assistant` of the settings record.
struct AssistantSettings {
    enum class Provider { online, local };
    // How hard the model thinks; automatic sets no level.
    enum class Reasoning { automatic, off, low, medium, high };
    // Which model the browsing sub-agent uses: the fast browsing model, the main assistant's, or
    // `browsingModel`.
    enum class BrowsingDecider { fast, assistant, other };

    static constexpr std::string_view defaultModel = "anthropic/claude-sonnet-5.5";

    std::string model{defaultModel};  // as typed; trimmed only when used
    OnlineService service = OnlineService::openRouter;
    std::string customURL;
    std::map<std::string, std::string> models;  // last model per service, by its stored text
    std::string instructions;                   // one rule per line
    std::string workingStyle;
    bool commands = true;
    Provider provider = Provider::online;
    // make() and the decoder fill in the catalogue's suggestion; a bare value leaves the name empty
    // so that making one never reads the disk.
    LocalAssistant local;
    Reasoning reasoning = Reasoning::automatic;
    std::vector<std::string> fallbacks;
    WebSearchProvider webSearch = WebSearchProvider::parallel;
    BrowsingDecider browsing = BrowsingDecider::fast;
    std::string browsingModel;
    // How long a turn may wait for the assistant's first word before the task says it isn't
    // answering, in seconds, as the person set it; nothing: Automatic
    // (`firstWordLimit` by where the assistant runs).
    std::optional<std::int64_t> firstWordSeconds;

    // What Settings offers. A value written by hand is used as it is, from 1 second to the
    // longest choice.
    static constexpr std::array<std::int64_t, 6> firstWordChoices{30, 60, 120, 300, 600, 1200};
    // Automatic: an online service answers within a minute when it answers at all; an assistant on
    // this computer may read a long task for minutes before its first word.
    static constexpr std::int64_t defaultOnlineFirstWordSeconds = 60;
    static constexpr std::int64_t defaultLocalFirstWordSeconds = 300;
    // The wait for the first word of a streamed turn of the assistant in force.
    std::chrono::milliseconds firstWordLimit(bool onThisComputer) const;

    // Every other field at its default (the local choice asks the catalogue for its model).
    static AssistantSettings make(std::string model, std::string instructions,
                                  std::string workingStyle, bool commands);
    // make(defaultModel, "", "", true).
    static AssistantSettings defaults();

    // The online model id in force.
    std::string activeModel() const;
    // The model id the browsing sub-agent uses.
    std::string browsingID() const;
    // Equal for two settings that use the same assistant.
    std::string family() const;
    // The standing instructions as separate rules, without list markers.
    std::vector<std::string> rules() const;
    // The chat interface base to use: the service's, or for a custom server its address when it
    // is https, or http to this computer only.
    std::optional<Url> onlineBase() const;
    // Switches to `service`, remembering the model per service.
    void choose(OnlineService service);
    AssistantMode mode() const;
    void setMode(AssistantMode mode);

    // The fast browsing model: TOVIN_BROWSER_MODEL when set (even empty), read at every call.
    static std::string browserModel();
    static const std::vector<ModelSuggestion>& suggestedModels();
    // The model line of an id: the last "/" piece, lower-cased, up to its first non-letter.
    static std::string line(std::string_view modelId);
    static std::string_view reasoningLabel(Reasoning reasoning);

    friend bool operator==(const AssistantSettings&, const AssistantSettings&) = default;
};

template <>
struct EnumCases<AssistantSettings::Provider> {
    static constexpr std::array<std::string_view, 2> names{"online", "local"};
};
template <>
struct EnumCases<AssistantSettings::Reasoning> {
    static constexpr std::array<std::string_view, 5> names{"automatic", "off", "low", "medium",
                                                           "high"};
};
template <>
struct EnumCases<AssistantSettings::BrowsingDecider> {
    static constexpr std::array<std::string_view, 3> names{"fast", "assistant", "other"};
};

// Writes all fourteen keys; reads every key as optional (missing or null: the default) and fails
// on a present value of the wrong type.
template <>
struct Codec<AssistantSettings> {
    static void encode(Json& out, const AssistantSettings& value, const CodecOptions& options);
    static AssistantSettings decode(const Json& in, const CodecOptions& options);
};

// Lets one operation run at another reasoning level than the settings say: bound in the task
// context, seen by everything the operation calls or starts with that context.
struct ReasoningOverride {
    std::optional<AssistantSettings::Reasoning> level;

    // The level bound for the current thread's task, or nothing.
    static std::optional<AssistantSettings::Reasoning> current();
};

}  // namespace tovin
