#include "TovinVoice/Dictation/DictationTidier.h"

#include <syslog.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinOska/Prompts/DictationPrompts.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinVoice/Dictation/DictationCleanup.h"
#include "TovinVoice/Transcription/LiveTranscriber.h"

namespace tovin::DictationTidier {

namespace {

std::size_t tidierWordCount(std::string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    for (const char c : text) {
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

std::shared_ptr<InferenceEngine> tidierEngine(const Options& options, const LocalModel& model) {
    if (options.engine) {
        return options.engine(model);
    }
    return std::make_shared<BuiltInAssistant>(model, AssistantSettings::Reasoning::off);
}

std::optional<LocalModel> downloadedModel(std::string_view id) {
    auto model = LocalModels::named(id);
    if (model && model->isDownloaded()) {
        return model;
    }
    return std::nullopt;
}

// What the model thread and the race share: the first outcome decides, a later one is dropped.
struct TidyRace {
    std::mutex mutex;
    bool decided = false;
    std::optional<std::string> reply;
    std::stop_source finished;  // stopped when the model has answered or failed
};

}  // namespace

std::optional<LocalModel> helper(const AssistantSettings& settings) {
    if (settings.provider == AssistantSettings::Provider::local &&
        settings.local.app == LocalAssistant::App::tovin) {
        if (auto own = downloadedModel(settings.local.name)) {
            return own;
        }
    }
    return downloadedModel(LocalModels::dictationHelper);
}

std::string languageName(std::string_view locale) {
    const icu::Locale parsed(std::string(locale).c_str());
    std::string code = parsed.getLanguage();
    if (code.empty()) {
        code = "en";
    }
    icu::UnicodeString name;
    icu::Locale(code.c_str()).getDisplayLanguage(icu::Locale::getEnglish(), name);
    std::string text;
    name.toUTF8String(text);
    if (text.empty() || text == code) {
        return "English";
    }
    return text;
}

std::string tidy(std::string_view text, const AssistantSettings& settings, const Options& options) {
    const std::string rules = DictationCleanup::tidy(text);
    if (tidierWordCount(rules) < 3) {
        return rules;
    }
    const auto model = helper(settings);
    if (!model) {
        return rules;
    }
    const std::string locale =
        options.locale ? *options.locale : LiveTranscriber::speechLocale(*UserDefaults::standard());
    std::vector<ChatTurn> turns;
    for (const AgentMessage& message : DictationPrompts::tidy(rules, languageName(locale))) {
        if (const auto* system = message.as<AgentMessage::System>()) {
            turns.push_back({ChatTurn::Role::system, system->text});
        } else if (const auto* user = message.as<AgentMessage::User>()) {
            turns.push_back({ChatTurn::Role::user, user->text});
        }
    }
    const int maxTokens = static_cast<int>(text::characterCount(rules) / 2 + 96);

    Clock& clock = options.clock ? *options.clock : SystemClock::shared();
    const auto started = clock.now();
    auto race = std::make_shared<TidyRace>();
    std::stop_source modelStop;
    std::shared_ptr<InferenceEngine> engine;
    try {
        engine = tidierEngine(options, *model);
    } catch (...) {
    }
    if (engine) {
        // A plain thread: the caller's task context (its streaming sink above all) is not the
        // tidying model's to write to.
        std::thread([race, engine, turns, maxTokens, stop = modelStop.get_token()] {
            std::optional<std::string> reply;
            try {
                reply = engine->generate(turns, false, maxTokens, stop);
            } catch (...) {
            }
            {
                std::lock_guard guard(race->mutex);
                if (!race->decided) {
                    race->decided = true;
                    race->reply = std::move(reply);
                }
            }
            race->finished.request_stop();
        }).detach();
        clock.sleepUntil(started + limit, race->finished.get_token());
    }
    std::optional<std::string> reply;
    {
        std::lock_guard guard(race->mutex);
        race->decided = true;
        reply = race->reply;
    }
    modelStop.request_stop();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started).count();
    ::syslog(LOG_INFO, "[dictation] Tidy with %s in %lld ms", model->id.c_str(),
             static_cast<long long>(ms));

    std::string result = rules;
    if (reply) {
        if (auto parsed = DictationPrompts::parse(*reply, rules)) {
            result = std::move(*parsed);
        }
    }
    Trace::event("dictation.tidy",
                 Json{{"heard", std::string(text)},
                      {"rules", rules},
                      {"helper", model->id},
                      {"reply", reply ? Json(*reply) : Json(nullptr)},
                      {"result", result},
                      {"ms", ms}},
                 TaskScope::id());
    return result;
}

void warmUp(const AssistantSettings& settings, const Options& options) {
    const auto model = helper(settings);
    if (!model) {
        return;
    }
    try {
        if (const auto engine = tidierEngine(options, *model)) {
            engine->generate({{ChatTurn::Role::user, "Hi"}}, false, 1, {});
        }
    } catch (...) {
        // Warming up only saves the first tidy the model's loading time.
    }
}

}  // namespace tovin::DictationTidier
