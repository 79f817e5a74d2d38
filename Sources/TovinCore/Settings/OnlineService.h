#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// A model suggested in the pickers.
struct ModelSuggestion {
    std::string id;      // sent to the service
    std::string name;    // shown
    std::string detail;  // shown under the name
    bool cheap = false;  // marked as a low-cost choice

    friend bool operator==(const ModelSuggestion&, const ModelSuggestion&) = default;
};

// The online chat services that speak the OpenAI chat-completions interface; stored by case name.
enum class OnlineService { openRouter, openAI, anthropic, google, groq, mistral, deepSeek, custom };

template <>
struct EnumCases<OnlineService> {
    static constexpr std::array<std::string_view, 8> names{
        "openRouter", "openAI", "anthropic", "google", "groq", "mistral", "deepSeek", "custom"};
};

// The catalogue of the services. Constant; any thread.
namespace OnlineServices {

std::optional<OnlineService> fromId(std::string_view id);  // the stored text, exactly
std::string_view id(OnlineService service);
std::string name(OnlineService service);  // the custom one's name in the interface language
std::optional<Url> base(OnlineService service);     // the chat interface; none for custom
std::optional<Url> keyPage(OnlineService service);  // none for custom
std::string keyHint(OnlineService service);
std::string keySteps(OnlineService service);
const std::vector<ModelSuggestion>& suggestions(OnlineService service);
// The first suggestion's id; "" for custom.
std::string defaultModel(OnlineService service);
bool isOpenRouter(OnlineService service);

}  // namespace OnlineServices

}  // namespace tovin
