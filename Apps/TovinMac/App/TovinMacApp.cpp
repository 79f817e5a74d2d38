#include "TovinMac/App/TovinMacApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMetaObject>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "TovinCore/Decisions/DecisionModel.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDemoSites/DemoSites.h"
#include "TovinMac/App/QtMainExecutor.h"
#include "TovinMac/App/SampleLaunch.h"
#include "TovinMac/App/Scenes.h"
#include "TovinMac/App/StartUp.h"
#include "TovinMac/Assistants/LiveAssistantDownloads.h"
#include "TovinMac/CommandBar/CommandBarController.h"
#include "TovinMac/CommandBar/QuickEntry.h"
#include "TovinMac/Connect/AppConnector.h"
#include "TovinMac/Mentions/MentionSearch.h"
#include "TovinMac/Plugins/PluginsPage.h"
#include "TovinMac/Settings/AppAppearance.h"
#include "TovinMac/Settings/SettingsPage.h"
#include "TovinMac/Settings/SettingsServices.h"
#include "TovinMac/Store/SpokenReply.h"
#include "TovinMac/TaskDetailView/HelpActions.h"
#include "TovinMac/Window/MainWindow.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Defaults/FileUserDefaults.h"
#include "TovinPlatform/Defaults/LaunchArguments.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Desktop/HomeFileQuery.h"
#include "TovinPlatform/System/SingleInstance.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/Results/QuickLookView.h"
#include "TovinUI/ViewTime.h"

namespace tovin::TovinMacApp {
namespace {

// The main window's detail column, in the window content's coordinates.
std::optional<BarRect> mainDetailFrame(const Scenes& scenes) {
    auto* window = dynamic_cast<MainWindow*>(scenes.window("main"));
    const QWidget* detail = window != nullptr ? window->detail() : nullptr;
    if (detail == nullptr || !detail->isVisible()) {
        return std::nullopt;
    }
    const QPoint at = detail->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
    return BarRect{static_cast<double>(at.x()), static_cast<double>(at.y()),
                   static_cast<double>(detail->width()), static_cast<double>(detail->height())};
}

}  // namespace

int run(int argc, char** argv, const Previews& previews) {
    // Read before Qt takes its own arguments out of argv.
    auto defaults = std::make_shared<FileUserDefaults>(FileUserDefaults().file(),
                                                       parseLaunchArguments(argc, argv));
    UserDefaults::setStandard(defaults);

    std::unique_ptr<SingleInstance> instance;
    if (!defaults->boolean("prototype")) {
        instance = std::make_unique<SingleInstance>(SingleInstance::Places::current(),
                                                    SystemClock::shared());
        if (instance->yields()) {
            return 0;
        }
    }

    if (previews.prepare) {
        previews.prepare();
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tovin");
    QApplication::setWindowIcon(appIcon());
    // The person's light or dark choice is in force before the first window is drawn.
    AppAppearance::applySaved(*defaults);

    // The demo's local sites, up before anything may ask for them, down at quit. Sites already on
    // the port that answer as ours are used as they are.
    std::unique_ptr<DemoSites> demoSites;
    if (defaults->boolean("demo")) {
        demoSites = std::make_unique<DemoSites>();
        try {
            demoSites->start(DemoSites::defaultPort);
        } catch (const std::exception&) {
            demoSites.reset();
            if (!DemoSites::answersAt(DemoSites::defaultPort)) {
                std::cerr << "Tovin’s demo sites could not start: 127.0.0.1:"
                          << DemoSites::defaultPort << " is in use.\n";
            }
        }
    }

    // Every address or file that leaves the app goes through the one opener; what it refuses
    // (a file: or custom-scheme link in a reply, a launcher) is traced.
    ExternalOpen::setRefusalHook([](std::string_view asked, std::string_view why) {
        Trace::event("external.refused", Json{{"asked", asked}, {"why", why}});
    });

    auto main = std::make_shared<QtMainExecutor>();
    // The views' timers (copy buttons, fades, the avatar's pulse) run on the same loop.
    setViewTime(main, std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &SystemClock::shared()));
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = defaults;
    services.say = [](const std::string& text) { SpokenReply::say(text, true); };
    // The store passes only http and https; the opener checks again.
    services.openAddress = [](const Url& address) { ExternalOpen::url(address.string()); };
    services.chooseFolder = []() -> std::optional<Url> {
        const QString folder = QFileDialog::getExistingDirectory(nullptr);
        if (folder.isEmpty()) {
            return std::nullopt;
        }
        return Url::fromFilePath(folder.toStdString());
    };
    StoreInputs inputs;
    inputs.defaults = defaults;
    inputs.main = main;
    inputs.services = std::move(services);
    Launch launch = makeStore(std::move(inputs));
    PrototypeStore* store = launch.store.get();
    store->setSelection(SampleLaunch::initialSelection(defaults->string("select"), *store));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [store] { quit(*store); });

    // Outlives the scenes' windows, which hold it.
    SettingsServices settingsServices;
    Scenes scenes;
    // The command bar, made last at start-up; it lives until quit.
    QuickEntry quickEntry(*store, QuickEntry::Wiring{
                                      .main = main,
                                      .defaults = defaults,
                                      .mainWindow = [&scenes] { return scenes.window("main"); },
                                      .detailFrame = [&scenes] { return mainDetailFrame(scenes); },
                                      .openMain = [&scenes] { scenes.open("main"); },
                                  });
    settingsServices = SettingsServices::standard(
        *store, main, [&scenes](const std::string& id) { scenes.open(id); }, launch.downloads);
    // Connects started on the plugins page or a task's help card finish (and write the
    // connectors file) after the page closed: the connector lives as long as the app.
    AppConnector connector(AppConnector::Services{.main = main});
    scenes.host("main", [&] {
        auto* window =
            new MainWindow(*store, [&scenes](const std::string& id) { scenes.open(id); });
        window->setOpenPreview(
            [&scenes](const Url& file) { scenes.open("preview", file.string()); });
        if (previews.section) {
            window->setPageSection([main, &previews](const Url& page, int reload) {
                return previews.section(page, reload, main);
            });
        }
        window->setHelpConnector(HelpConnector::through(connector));
        window->setVoice(&quickEntry.dictation(), quickEntry.commandBar());
        const char* home = std::getenv("HOME");
        window->homePage()->setMentions(std::make_unique<MentionSearch>(
            main, HomeFileQuery::maker(main), home != nullptr ? home : "/"));
        return window;
    });
    // One window per file: the program's preview, else the file's quick look.
    scenes.hostValued("preview", [&previews](const std::string& value) -> QWidget* {
        if (previews.window) {
            return previews.window(value);
        }
        auto* view = new QuickLookView;
        if (const std::optional<Url> file = Url::parse(value); file && file->isFile()) {
            view->setFile(*file);
        }
        return view;
    });
    // Each opening starts from the saved part (or the part asked for), not the one last shown.
    scenes.host(
        "settings", [&] { return new SettingsPage(settingsServices); }, true);
    const PluginsPageModel::Services pluginsServices =
        PluginsPageModel::Services::standard(*store, main, connector);
    scenes.host(
        "plugins", [&] { return new PluginsPage(pluginsServices); }, true);
    scenes.open("main");
    quickEntry.mainWindowShown();
    // A window the launch's "select" opened along with the main one stays in front of it.
    for (const char* asked : {"settings", "plugins"}) {
        if (scenes.window(asked) != nullptr) {
            scenes.open(asked);
        }
    }
    // Quick decisions need the decision model; a person's own launch fetches it once it is
    // missing (never the demo's or the sample data's, which save nothing).
    if (!DecisionModel::installed() && store->savesSettings()) {
        launch.downloads->start(DecisionModel(DecisionModel::Case::oska).download(), {});
    }
    if (instance) {
        instance->listen([main, &scenes] {
            main->post([&scenes] { scenes.open("main"); });
            return true;
        });
    }
    const int status = QApplication::exec();
    setViewTime(nullptr, nullptr);
    instance.reset();
    demoSites.reset();
    return status;
}

}  // namespace tovin::TovinMacApp
