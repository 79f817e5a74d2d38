#include "TovinMac/Dictation/DictationTidying.h"

#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinVoice/Dictation/DictationCleanup.h"

#include <thread>

namespace tovin {
namespace {

class RuleDictationTidying final : public DictationTidying {
  public:
    explicit RuleDictationTidying(std::shared_ptr<MainExecutor> main) : main_(std::move(main)) {}

    std::optional<LocalModel> helper(const AssistantSettings& settings) const override {
        if (settings.provider == AssistantSettings::Provider::local &&
            settings.local.app == LocalAssistant::App::tovin) {
            if (auto own = LocalModels::named(settings.local.name); own && own->isDownloaded()) {
                return own;
            }
        }
        if (auto dedicated = LocalModels::named(LocalModels::dictationHelper);
            dedicated && dedicated->isDownloaded()) {
            return dedicated;
        }
        return std::nullopt;
    }

    void tidy(std::string text, const AssistantSettings&,
              std::function<void(std::string)> done) override {
        std::thread([main = main_, text = std::move(text), done = std::move(done)] {
            std::string tidied = DictationCleanup::tidy(text);
            main->post([done, tidied = std::move(tidied)] { done(tidied); });
        }).detach();
    }

    void warmUp(const AssistantSettings&) override {}

  private:
    std::shared_ptr<MainExecutor> main_;
};

}  // namespace

std::shared_ptr<DictationTidying> ruleTidying(std::shared_ptr<MainExecutor> main) {
    return std::make_shared<RuleDictationTidying>(std::move(main));
}

}  // namespace tovin
