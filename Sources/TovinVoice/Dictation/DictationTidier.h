#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TovinCore/Models/LocalModel.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinPlatform/Concurrency/Clock.h"

namespace tovin {

class InferenceEngine;

// Turns what speech recognition wrote into the text the person meant: the rule clean-up first,
// then, for three words or more and when a small on-device model is downloaded, that model's
// clean-up, raced against six seconds. The rule result stands whenever the model is missing,
// slow, fails or answers with something unusable, so tidying never fails and never takes much
// longer than the limit.
//
// Stateless; any thread may call. `tidy` and `warmUp` block the caller (run them off the main
// thread). The model runs on a thread of its own with its own stop source: the loser of the race
// is stopped and left to end alone, and a late reply is dropped.
namespace DictationTidier {

// Makes the engine that runs a tidying model: Tovin's own on-device assistant without thinking
// and with the context length suggested for this computer, unless a test gives another.
using EngineMaker = std::function<std::shared_ptr<InferenceEngine>(const LocalModel& model)>;

struct Options {
    // The race's time; SystemClock::shared() when null.
    Clock* clock = nullptr;
    EngineMaker engine;
    // The speech locale ("it_CH"); the transcriber's, from the standard user defaults, when
    // absent.
    std::optional<std::string> locale;
};

inline constexpr std::chrono::seconds limit{6};

// The model that would tidy for these settings: the person's own model of Tovin's own engine
// when it is downloaded, else the dedicated tidying model when it is downloaded, else none.
std::optional<LocalModel> helper(const AssistantSettings& settings);

// The tidied text; never fails.
std::string tidy(std::string_view text, const AssistantSettings& settings,
                 const Options& options = {});

// Loads the tidying model ahead of use ("Hi", one token); never fails.
void warmUp(const AssistantSettings& settings, const Options& options = {});

// The English name of a locale's language ("it_CH" gives "Italian"); "English" when none is
// known.
std::string languageName(std::string_view locale);

}  // namespace DictationTidier

}  // namespace tovin
