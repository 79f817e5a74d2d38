#include "TovinApp/Dictation/DictationTidying.h"

#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinVoice/Dictation/DictationTidier.h"

#include <thread>

namespace tovin {
namespace {

// The tidier blocks for up to its time limit, so each piece of work runs on a thread of its own
// and only the result comes back to the main thread.
class ModelDictationTidying final : public DictationTidying {
  public:
    explicit ModelDictationTidying(std::shared_ptr<MainExecutor> main) : main_(std::move(main)) {}

    std::optional<LocalModel> helper(const AssistantSettings& settings) const override {
        return DictationTidier::helper(settings);
    }

    void tidy(std::string text, const AssistantSettings& settings,
              std::function<void(std::string)> done) override {
        std::thread([main = main_, text = std::move(text), settings, done = std::move(done)] {
            std::string tidied = DictationTidier::tidy(text, settings);
            main->post([done, tidied = std::move(tidied)] { done(tidied); });
        }).detach();
    }

    void warmUp(const AssistantSettings& settings) override {
        std::thread([settings] { DictationTidier::warmUp(settings); }).detach();
    }

  private:
    std::shared_ptr<MainExecutor> main_;
};

}  // namespace

std::shared_ptr<DictationTidying> dictationTidying(std::shared_ptr<MainExecutor> main) {
    return std::make_shared<ModelDictationTidying>(std::move(main));
}

}  // namespace tovin
