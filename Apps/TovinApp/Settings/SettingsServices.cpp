#include "TovinApp/Settings/SettingsServices.h"

#include <thread>

#include "TovinApp/Dictation/DictationTidying.h"
#include "TovinApp/Services/AppRestart.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"
#include "TovinDaemon/Web/WebLookup.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Desktop/DesktopApps.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinUI/TextSize.h"
#include "TovinVoice/Transcription/LiveTranscriber.h"

namespace tovin {

SettingsServices SettingsServices::standard(PrototypeStore& store,
                                            std::shared_ptr<MainExecutor> main,
                                            std::function<void(const std::string&)> openWindow,
                                            std::shared_ptr<AssistantDownloads> downloads) {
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
    services.downloads = std::move(downloads);
    services.tidying = dictationTidying(services.main);
    services.speechLocale = LiveTranscriber::speechLocale(*services.defaults);
    services.onlineKeys = &OnlineAssistantKey::standard();
    services.assistantClient = std::make_shared<HttpClient>();
    services.loadCatalogue = [] { return OpenRouterCatalog::shared().load(); };
    services.openFolder = [](const std::filesystem::path& folder) { ExternalOpen::file(folder); };
    services.trace.isRelease = [] { return Trace::isRelease(); };
    services.trace.isOn = [] { return Trace::isOn(); };
    services.trace.set = [](bool on) { Trace::set(on); };
    services.trace.folder = [] { return Trace::folder(); };
    services.loopbackClient = HttpClient::loopback(nullptr);
    services.listApps = [] { return DesktopEntries::listApps(); };
    services.launchApp = [](std::string_view id) { return DesktopApps::launch(id); };
    return services;
}

}  // namespace tovin
