#include "TovinApp/Onboarding/OnboardingModel.h"

#include <exception>
#include <stdexcept>
#include <thread>

#include "TovinApp/Assistant/AssistantSettingsModel.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Desktop/AccessibilityBus.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinVoice/Transcription/Microphone.h"

namespace tovin {
namespace {

constexpr const char* kOnboardingStep = "onboardingStep";

// What a check that did not pass says: the service's refusal by its status, else that it could
// not be reached.
std::string onboardingCheckFailure(const std::exception_ptr& error, OnlineService service) {
    try {
        std::rethrow_exception(error);
    } catch (const InferenceError& failure) {
        if (const auto* http = failure.as<InferenceError::Http>(); http && http->status > 0) {
            return AssistantSettingsModel::reason(http->status, service);
        }
    } catch (...) {
    }
    return formatText(loc("Couldn\u2019t reach %@"), {OnlineServices::name(service)});
}

}  // namespace

OnboardingModel::OnboardingModel(Services services)
    : services_(std::move(services)), alive_(std::make_shared<OnboardingModel*>(this)) {
    if (!services_.main || !services_.defaults || services_.keys == nullptr) {
        throw std::invalid_argument("OnboardingModel needs the executor, defaults and keys");
    }
    if (!services_.worker) {
        services_.worker = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    }
    if (!services_.client) {
        services_.client = std::make_shared<HttpClient>();
    }
    if (!services_.microphone) {
        services_.microphone = [] { return Microphone::requestAccess(); };
    }
    if (!services_.accessibility) {
        services_.accessibility = [] { return accessibilityBusEnabled(); };
    }
    if (!services_.enableAccessibility) {
        services_.enableAccessibility = [] { return enableAccessibilityBus(); };
    }
    if (!services_.screenControl) {
        services_.screenControl = [] { return ScreenControl::from(ScreenControl::read()); };
    }
    step_ = startingStep(services_.defaults->integer(kOnboardingStep));
    hasKey_ = services_.keys->exists(TovinSettingsStore::assistant(*services_.defaults).service);
    refreshPermissions();
}

OnboardingModel::~OnboardingModel() {
    *alive_ = nullptr;
}

OnboardingModel::Step OnboardingModel::startingStep(std::optional<std::int64_t> stored) {
    if (stored && *stored >= 0 && *stored < stepCount) {
        return static_cast<Step>(*stored);
    }
    return Step::assistant;
}

void OnboardingModel::setStep(Step step) {
    if (step != step_) {
        step_ = step;
        changed();
    }
}

void OnboardingModel::setKey(std::string key) {
    if (key != key_) {
        key_ = std::move(key);
        changed();
    }
}

void OnboardingModel::setHasKey(bool hasKey) {
    if (hasKey != hasKey_) {
        hasKey_ = hasKey;
        changed();
    }
}

void OnboardingModel::setKeyProblem(std::optional<std::string> problem) {
    if (problem != keyProblem_) {
        keyProblem_ = std::move(problem);
        changed();
    }
}

void OnboardingModel::setChangingKey(bool changing) {
    if (changing != changingKey_) {
        changingKey_ = changing;
        changed();
    }
}

bool OnboardingModel::keyExists(OnlineService service) const {
    return services_.keys->exists(service);
}

void OnboardingModel::saveKey(const AssistantSettings& settings) {
    std::string trimmed = text::trimWhitespaceAndNewlines(key_);
    if (trimmed.empty()) {
        return;
    }
    const std::optional<Url> base =
        services_.onlineBase ? services_.onlineBase(settings) : settings.onlineBase();
    if (!base) {
        setKeyProblem(std::string(noAddress));
        return;
    }
    // The earlier problem stays in view while this check runs.
    if (!checking_) {
        checking_ = true;
        changed();
    }
    CloudEngine engine =
        CloudEngine(trimmed, settings.activeModel(), services_.client).at(settings.service, base);
    if (services_.checkPause) {
        engine.pause = services_.checkPause;
    }
    services_.worker([engine = std::move(engine), trimmed = std::move(trimmed),
                      service = settings.service, keys = services_.keys, main = services_.main,
                      alive = std::weak_ptr<OnboardingModel*>(alive_)]() mutable {
        std::optional<std::string> failure;
        bool saved = false;
        try {
            engine.check();
            saved = keys->save(trimmed, service);
        } catch (...) {
            failure = onboardingCheckFailure(std::current_exception(), service);
        }
        main->post([alive, failure = std::move(failure), saved] {
            const auto self = alive.lock();
            if (!self || *self == nullptr) {
                return;
            }
            OnboardingModel& model = **self;
            if (failure) {
                model.keyProblem_ = *failure;
            } else if (!saved) {
                model.keyProblem_ = std::string(notSaved);
            } else {
                model.key_.clear();
                model.hasKey_ = true;
                model.changingKey_ = false;
                model.keyProblem_.reset();
                model.step_ = Step::permissions;
            }
            model.checking_ = false;
            model.changed();
            if (saved && !failure && model.services_.keySaved) {
                model.services_.keySaved();
            }
        });
    });
}

void OnboardingModel::setMicrophone(bool granted) {
    const bool missing = microphoneMissing_ && !granted;
    if (granted != microphoneGranted_ || missing != microphoneMissing_) {
        microphoneGranted_ = granted;
        microphoneMissing_ = missing;
        changed();
    }
}

void OnboardingModel::setAccessibility(bool granted) {
    if (granted != accessibilityGranted_) {
        accessibilityGranted_ = granted;
        changed();
    }
}

void OnboardingModel::setScreenControl(const ScreenControl& control) {
    if (control != screenControl_) {
        screenControl_ = control;
        changed();
    }
}

bool OnboardingModel::permissionsGiven() const {
    const bool screenAsked = screenControl_.way == ScreenControl::Way::xtest ||
                             screenControl_.way == ScreenControl::Way::mutter;
    return microphoneGranted_ && accessibilityGranted_ && (screenControl_.allowed || !screenAsked);
}

void OnboardingModel::requestMicrophone() {
    services_.worker([probe = services_.microphone, main = services_.main,
                      alive = std::weak_ptr<OnboardingModel*>(alive_)] {
        const bool granted = probe();
        main->post([alive, granted] {
            if (const auto self = alive.lock(); self && *self != nullptr) {
                // Asked and unanswered: said on the page, so that "Allow…" does something a
                // person sees.
                if (!granted && !(*self)->microphoneMissing_) {
                    (*self)->microphoneMissing_ = true;
                    (*self)->changed();
                }
                (*self)->setMicrophone(granted);
            }
        });
    });
}

void OnboardingModel::requestAccessibility() {
    if (!askedAccessibility_) {
        askedAccessibility_ = true;
        changed();
    }
    services_.worker([enable = services_.enableAccessibility, main = services_.main,
                      alive = std::weak_ptr<OnboardingModel*>(alive_)] {
        const bool granted = enable();
        main->post([alive, granted] {
            if (const auto self = alive.lock(); self && *self != nullptr) {
                (*self)->setAccessibility(granted);
            }
        });
    });
}

void OnboardingModel::resetAccessibility() {
    requestAccessibility();
}

void OnboardingModel::refreshPermissions() {
    if (refreshing_) {
        return;
    }
    refreshing_ = true;
    services_.worker([microphone = services_.microphone, accessibility = services_.accessibility,
                      screen = services_.screenControl, main = services_.main,
                      alive = std::weak_ptr<OnboardingModel*>(alive_)] {
        const bool heard = microphone();
        const bool assisted = accessibility();
        const ScreenControl control = screen();
        main->post([alive, heard, assisted, control] {
            if (const auto self = alive.lock(); self && *self != nullptr) {
                (*self)->refreshing_ = false;
                (*self)->setMicrophone(heard);
                (*self)->setAccessibility(assisted);
                (*self)->setScreenControl(control);
            }
        });
    });
}

}  // namespace tovin
