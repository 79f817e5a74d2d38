#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Models/LocalModel.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

struct ComputerHardware;

// Which assistant runs on this computer when the assistant settings choose a local one: the app
// that serves the model, the server's address, the model's name and the context window chosen for
// each catalogue model. A plain value.
struct LocalAssistant {
    // The app that serves the model; stored by its case name. llama.cpp's server keeps the name
    // "mlxLM", under which earlier versions stored the app on port 8080 that this one replaces.
    enum class App { tovin, ollama, lmStudio, llamaCpp, vllm, other };
    static constexpr std::array<App, 6> allApps{App::tovin,    App::ollama, App::lmStudio,
                                                App::llamaCpp, App::vllm,   App::other};
    // The apps other than Tovin's own engine.
    static constexpr std::array<App, 5> others{App::ollama, App::lmStudio, App::llamaCpp, App::vllm,
                                               App::other};

    static std::string_view appLabel(App app);
    static std::string_view appAddress(App app);  // the app's usual server address
    static std::string_view appHowToGet(App app);
    // The model to suggest. For Tovin's own engine it is worked out afresh on every call from
    // the downloaded catalogue models and this computer, so it reads the disk.
    static std::string appSuggestion(App app);
    // The pure rule behind the suggestion for Tovin's own engine: the best-ranked downloaded model
    // that runs quickly here, else the recommendation.
    static std::string builtInSuggestion(const std::vector<LocalModel>& list,
                                         const ComputerHardware& hardware);
    // The model a first start chose for the person (`automatic`, suggested from what was known
    // of this computer before its memory was measured) gives way to the suggestion for the
    // computer as measured, while it is still the choice: so the model marked as chosen, the one
    // recommended and the one offered for download are one. Nothing when `local` is another
    // choice, or the suggestion is the same.
    static std::optional<std::string> measuredChoice(const LocalAssistant& local,
                                                     std::string_view automatic,
                                                     const std::vector<LocalModel>& list,
                                                     const ComputerHardware& measured);

    App app = App::tovin;
    std::string address;  // the server's base address; empty for Tovin's own engine
    std::string name;     // the model's name as the app knows it (a catalogue id for Tovin's own)
    std::map<std::string, std::int64_t> contexts;  // chosen window in tokens by catalogue id
    // The longest one answer of Tovin's own engine may take, in minutes, as the person set it;
    // nothing: `defaultCallMinutes`.
    std::optional<std::int64_t> callMinutes;

    static constexpr std::int64_t defaultCallMinutes = 20;
    // What Settings offers; a stored value outside them is held to the nearest end when used.
    static constexpr std::array<std::int64_t, 6> callMinuteChoices{5, 10, 20, 30, 60, 120};
    // The limit of one answer of Tovin's own engine, counted from the request to the engine once
    // it is running: its start (loading the model) is bounded apart and never eats into it.
    std::chrono::milliseconds callLimit() const;

    // A missing address or name takes the app's own.
    static LocalAssistant make(App app, std::optional<std::string> address = std::nullopt,
                               std::optional<std::string> name = std::nullopt);

    // The context window to run `model` with: the chosen one (at least 2048, at most the model's
    // largest), else the suggested one for this hardware.
    std::int64_t context(const LocalModel& model, const ComputerHardware& hardware) const;
    // The catalogue entry of Tovin's own engine's model; nothing for the other apps.
    std::optional<LocalModel> builtIn() const;

    friend bool operator==(const LocalAssistant&, const LocalAssistant&) = default;
};

template <>
struct EnumCases<LocalAssistant::App> {
    static constexpr std::array<std::string_view, 6> names{"tovin", "ollama", "lmStudio",
                                                           "mlxLM", "vllm",   "other"};
};

// Reading requires "app"; a missing or null address or name takes the app's own, missing
// contexts are empty, a missing "callMinutes" is the default limit.
template <>
struct Codec<LocalAssistant> {
    static void encode(Json& out, const LocalAssistant& value, const CodecOptions& options);
    static LocalAssistant decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
