#include "TovinApp/Settings/NewsSignupModel.h"

#include <thread>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"

namespace tovin {

NewsSignupModel::Services NewsSignupModel::Services::standard(std::shared_ptr<MainExecutor> main) {
    Services services;
    // The shared client lives for the whole process.
    services.news = std::shared_ptr<const TovinNews>(&TovinNews::shared(), [](const TovinNews*) {});
    services.main = std::move(main);
    services.worker = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    services.language = TovinNews::language();
    services.version = TovinNews::version();
    return services;
}

NewsSignupModel::NewsSignupModel(TovinNews::Source source, bool compact, Services services)
    : source_(source),
      compact_(compact),
      services_(std::move(services)),
      alive_(std::make_shared<NewsSignupModel*>(this)) {
    joined_ = services_.news->joined();
}

NewsSignupModel::~NewsSignupModel() = default;

void NewsSignupModel::setEmail(std::string email) {
    if (email == email_) {
        return;
    }
    email_ = std::move(email);
    changed();
}

std::string NewsSignupModel::consentText() {
    return loc(TovinNews::consent);
}

bool NewsSignupModel::canSend() const {
    return TovinNews::isValid(email_) && !sending();
}

std::optional<std::string> NewsSignupModel::problem() const {
    if (const auto* failed = std::get_if<Failed>(&phase_)) {
        return failed->text;
    }
    return std::nullopt;
}

void NewsSignupModel::send() {
    if (!canSend()) {
        return;
    }
    phase_ = Sending{};
    changed();
    services_.worker([news = services_.news, main = services_.main,
                      alive = std::weak_ptr<NewsSignupModel*>(alive_), email = email_,
                      source = source_, consent = consentText(), language = services_.language,
                      version = services_.version] {
        Phase outcome = Idle{};
        std::optional<std::string> joined;
        try {
            outcome = Sent{news->subscribe(email, source, consent, language, version)};
            joined = news->joined();
        } catch (const TovinNews::Failure& failure) {
            // The service's own words are not shown: they may not be the person's language.
            outcome = Failed{failure.kind() == TovinNews::Failure::Kind::offline ? offlineText
                                                                                 : refusedText};
        } catch (const std::exception&) {
            outcome = Failed{refusedText};
        }
        main->post([alive, outcome, joined] {
            if (const auto self = alive.lock()) {
                NewsSignupModel& model = **self;
                if (std::holds_alternative<Sent>(outcome)) {
                    model.joined_ = joined;
                    model.email_.clear();
                }
                model.phase_ = outcome;
                model.changed();
            }
        });
    });
}

void NewsSignupModel::leave() {
    phase_ = Sending{};
    changed();
    services_.worker([news = services_.news, main = services_.main,
                      alive = std::weak_ptr<NewsSignupModel*>(alive_)] {
        bool left = false;
        try {
            news->leave();
            left = true;
        } catch (const std::exception&) {
        }
        main->post([alive, left] {
            if (const auto self = alive.lock()) {
                NewsSignupModel& model = **self;
                if (left) {
                    model.joined_.reset();
                    model.phase_ = Idle{};
                } else {
                    model.phase_ = Failed{offlineText};
                }
                model.changed();
            }
        });
    });
}

}  // namespace tovin
