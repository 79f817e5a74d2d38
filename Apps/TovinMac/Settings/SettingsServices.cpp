#include "TovinMac/Settings/SettingsServices.h"

#include <thread>

#include "TovinCore/Settings/Keychain.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"
#include "TovinDaemon/Web/WebLookup.h"
#include "TovinMac/Dictation/DictationSettings.h"
#include "TovinMac/Dictation/DictationTidying.h"
#include "TovinMac/Settings/AppRestart.h"
#include "TovinMac/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinUI/TextSize.h"
#include "TovinVoice/Transcription/LiveTranscriber.h"

namespace tovin {
namespace {

// Until the app has its manager of local-model downloads: nothing downloads, nothing starts.
class NoAssistantDownloads final : public AssistantDownloads {
  public:
    bool running(std::string_view) const override { return false; }
    std::optional<double> progress(std::string_view) const override { return std::nullopt; }
    int version() const override { return 0; }
    void start(const LocalModel&, std::function<void()>) override {}
    ObserverList<>::Token observe(std::function<void()> observer) override {
        return observers_.add(std::move(observer));
    }

  private:
    ObserverList<> observers_;
};

}  // namespace

SettingsServices SettingsServices::standard(PrototypeStore& store,
                                            std::shared_ptr<MainExecutor> main,
                                            std::function<void(const std::string&)> openWindow) {
    SettingsServices services;
    services.store = &store;
    services.main = std::move(main);
    services.defaults = UserDefaults::standard();
    services.textSize = &TextSize::shared();
    services.keychain = &Keychain::standard();
    services.secrets = &ConnectorSecrets::shared();
    services.qdrantClient = std::make_shared<HttpClient>();
    services.web = std::make_shared<WebContext>();
    // A check waits up to a minute on the network; each has a thread that ends with it, and what
    // it posts back finds nothing to do once the page is gone.
    services.worker = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    services.openAddress = [](std::string_view address) { ExternalOpen::url(address); };
    services.openWindow = std::move(openWindow);
    services.restart = [] { AppRestart::now(); };
    services.downloads = std::make_shared<NoAssistantDownloads>();
    services.tidying = dictationTidying(services.main);
    services.speechLocale = LiveTranscriber::speechLocale(*services.defaults);
    return services;
}

}  // namespace tovin
