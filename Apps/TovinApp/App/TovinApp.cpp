#include "TovinApp/App/TovinApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QMetaObject>
#include <QTimer>

#include <malloc.h>
#include <syslog.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "TovinApp/App/QtMainExecutor.h"
#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/App/Scenes.h"
#include "TovinApp/App/StartReading.h"
#include "TovinApp/App/StartUp.h"
#include "TovinApp/Assistant/AssistantPicker.h"
#include "TovinApp/CommandBar/CommandBarController.h"
#include "TovinApp/CommandBar/CommandBarKey.h"
#include "TovinApp/CommandBar/QuickEntry.h"
#include "TovinApp/ComputerPanel/FolderPicker.h"
#include "TovinApp/Connect/AppConnector.h"
#include "TovinApp/Dictation/DictationTidying.h"
#include "TovinApp/Dictation/PushToTalk.h"
#include "TovinApp/Dictation/VoiceInput.h"
#include "TovinApp/LiveFrameView/TaskScreen.h"
#include "TovinApp/LocalModels/LiveAssistantDownloads.h"
#include "TovinApp/MemoryView/MemoryView.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinApp/Onboarding/OnboardingView.h"
#include "TovinApp/Plugins/PluginsPage.h"
#include "TovinApp/Services/AboutPanel.h"
#include "TovinApp/Services/DesktopIntegration.h"
#include "TovinApp/Services/RoutineClock.h"
#include "TovinApp/Services/Updater.h"
#include "TovinApp/Settings/AppAppearance.h"
#include "TovinApp/Settings/SettingsPage.h"
#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Shell/AppMenus.h"
#include "TovinApp/Shell/AppReopen.h"
#include "TovinApp/Shell/BrowserAway.h"
#include "TovinApp/Shell/DesktopNotifications.h"
#include "TovinApp/Shell/DeveloperChecks.h"
#include "TovinApp/Shell/MenuBarLabel.h"
#include "TovinApp/Shell/Notifier.h"
#include "TovinApp/Shell/OnboardingGate.h"
#include "TovinApp/Shell/QuitCheck.h"
#include "TovinApp/Shell/SceneWiring.h"
#include "TovinApp/Shell/ShownWatch.h"
#include "TovinApp/Shell/TextSizeKeys.h"
#include "TovinApp/Store/SpokenReply.h"
#include "TovinApp/TaskDetailView/HelpActions.h"
#include "TovinApp/Walkthrough/Walkthrough.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinCore/Decisions/DecisionModel.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Storage/Database.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDemoSites/DemoSites.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Defaults/FileUserDefaults.h"
#include "TovinPlatform/Defaults/LaunchArguments.h"
#include "TovinPlatform/Desktop/DesktopAppearance.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Desktop/HomeFileQuery.h"
#include "TovinPlatform/Paths/AbbreviatingHome.h"
#include "TovinPlatform/System/SingleInstance.h"
#include "TovinUI/AppFont.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/Results/QuickLookView.h"
#include "TovinUI/ScreenFit.h"
#include "TovinUI/Style.h"
#include "TovinUI/TextSize.h"
#include "TovinUI/ViewTime.h"
#include "TovinVoice/Transcription/LiveTranscriber.h"
#include "TovinVoice/Transcription/Microphone.h"

namespace tovin::TovinApp {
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

// Takes the command bar's switch out of the arguments (the defaults would read it as a key);
// whether it was there.
bool takeCommandBarSwitch(int& argc, char** argv) {
    bool found = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && argv[i] == CommandBarKey::commandBarSwitch) {
            found = true;
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return found;
}

// Waits for the start's reading before the application object goes, however run() ends.
struct ReadingFinished {
    StartReading& reading;
    ~ReadingFinished() { reading.finish(); }
};

}  // namespace

void keepHeapSmall() {
    // A fixed threshold: by default it rises with each large block freed, until blocks of up to
    // 32 MB stay in the heap.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

int run(int argc, char** argv, const Previews& previews) {
    keepHeapSmall();
    // The command bar's switch (GNOME's keyboard shortcut runs it): the running copy shows its
    // bar; without one, Tovin starts as it would.
    const SingleInstance::Request request = takeCommandBarSwitch(argc, argv)
                                                ? SingleInstance::Request::commandBar
                                                : SingleInstance::Request::activate;
    // Read before Qt takes its own arguments out of argv.
    auto defaults = std::make_shared<FileUserDefaults>(FileUserDefaults().file(),
                                                       parseLaunchArguments(argc, argv));
    UserDefaults::setStandard(defaults);

    std::unique_ptr<SingleInstance> instance;
    if (!defaults->boolean("prototype")) {
        instance = std::make_unique<SingleInstance>(SingleInstance::Places::current(),
                                                    SystemClock::shared());
        if (instance->yields(request)) {
            return 0;
        }
    }

    // The database opens while Qt starts, on a thread of its own: the store reads it first thing.
    std::thread opening;
    if (!defaults->boolean("prototype")) {
        opening = std::thread([] { Database::shared(); });
    }
    // The desktop's light or dark setting is read while Qt starts, on a thread of its own (its
    // settings library and back end load first); the views use it on the main thread once it is
    // handed over below. Its changes come through the GLib main context, which Qt's loop runs.
    std::future<std::unique_ptr<DesktopAppearance>> desktopAppearance =
        std::async(std::launch::async, [] {
            StartReading::reserveThreadHeap();
            return makeDesktopSettingsAppearance();
        });
    // The fonts and the icon theme are read on threads of their own while Qt starts and the
    // store is made; no themed icon is used before the main window is built.
    StartReading reading;
    QApplication app(argc, argv);
    const MainQueueDrain drain;
    // The main window's symbols, its assistant picker's too, are drawn ahead off this thread.
    std::vector<std::pair<std::string_view, int>> firstSymbols = MainWindow::firstSymbols();
    for (const auto& symbol : AssistantPicker::firstSymbols()) {
        firstSymbols.push_back(symbol);
    }
    reading.applicationStarted(std::move(firstSymbols));
    const ReadingFinished readingFinished{reading};
    QApplication::setApplicationName("Tovin");
    // The desktop matches the windows to the installed entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.tovin.Tovin"));
    // An unpacked release puts itself in the desktop's menu.
    DesktopIntegration::ensureForRelease(Updater::runningProgram());
    // The desktop's appearance, with the person's light or dark choice over it, is in force
    // before the first window is drawn.
    setAppearanceSource(desktopAppearance.get());
    AppAppearance::applySaved(*defaults);
    // No window opens larger than the screen, however small the screen.
    ScreenFit::install();
    // Every control reads at the person's text size, not only the texts drawn from the tokens.
    AppFont::followTextSize();

    // The demo's local sites, down at quit. They start on a thread of their own at the event
    // loop's first turn, once the first window has been asked for: the HTTP library they load is
    // nothing a window needs, and its load would hold the loader from Qt's plugins. They listen
    // long before a task's browser has started. Sites already on the port that answer as ours are
    // used as they are.
    std::unique_ptr<DemoSites> demoSites;
    std::jthread demoStarting;
    if (defaults->boolean("demo")) {
        QTimer::singleShot(0, [&demoSites, &demoStarting] {
            demoStarting = std::jthread([&demoSites] {
                try {
                    auto sites = std::make_unique<DemoSites>();
                    sites->start(DemoSites::defaultPort);
                    demoSites = std::move(sites);
                } catch (const std::exception& problem) {
                    if (!DemoSites::answersAt(DemoSites::defaultPort)) {
                        std::cerr << "Tovin’s demo sites could not start: " << problem.what()
                                  << "\n";
                    }
                }
            });
        });
    }

    // Every address or file that leaves the app goes through the one opener; what it refuses
    // (a file: or custom-scheme link in a reply, a launcher) is traced.
    ExternalOpen::setRefusalHook([](std::string_view asked, std::string_view why) {
        Trace::event("external.refused", Json{{"asked", asked}, {"why", why}});
    });

    auto main = std::make_shared<QtMainExecutor>();
    // The app's one updater; the notice, the About part and the menu read it through shared().
    Updater updater([&] {
        Updater::Services services;
        services.main = main;
        services.defaults = defaults;
        services.reveal = [](const std::filesystem::path& file) { ExternalOpen::reveal({file}); };
        services.quit = [] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
        };
        return services;
    }());
    Updater::setShared(&updater);
    // The views' timers (copy buttons, fades, the avatar's pulse) run on the same loop.
    setViewTime(main, std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &SystemClock::shared()));
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = defaults;
    services.say = [](const std::string& text) { SpokenReply::say(text, true); };
    // The store passes only http and https; the opener checks again.
    services.openAddress = [](const Url& address) { ExternalOpen::url(address.string()); };
    services.chooseFolder = [] { return FolderPicker::choose(); };
    if (opening.joinable()) {
        opening.join();
    }
    StoreInputs inputs;
    inputs.defaults = defaults;
    inputs.main = main;
    inputs.services = std::move(services);
    Launch launch = makeStore(std::move(inputs));
    // The demo saves where its replies say: a folder it had to make for that is the person's now.
    for (const std::filesystem::path& folder : launch.madeFolders) {
        std::cerr << "Tovin’s demo made " << abbreviatingHome(folder.string())
                  << " for the files it saves.\n";
    }
    PrototypeStore* store = launch.store.get();
    store->setSelection(SampleLaunch::initialSelection(defaults->string("select"), *store));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [store, &instance] {
        // A launch from now on waits for the lock instead of handing over to a copy that goes.
        if (instance) {
            instance->stopListening();
        }
        QuitCheck::sayWhatIsLost();
        quit(*store);
        // The model servers the app started end, and the usage counts get at most 1.5 s to go.
        AppReopen::terminate(AppReopen::standardQuit());
    });

    // Outlives the scenes' windows, which hold it.
    SettingsServices settingsServices;
    Scenes scenes;
    // What the main window's shows wire, made once it is first shown.
    std::unique_ptr<SceneWiring> wiring;
    // What the first window does not need, done once it is on screen.
    std::function<void()> afterFirstShow;
    AppMenus::Actions menuActions;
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
    settingsServices.commandBarKey = [&quickEntry] { return quickEntry.keyStatus(); };
    settingsServices.chooseCommandBarKey = [&quickEntry](const std::string& chord) {
        quickEntry.chooseKey(chord);
    };
    settingsServices.trayShown = [] { return MenuBarLabel::trayAvailable(); };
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
        window->setAssistantPicker([store, downloads = launch.downloads] {
            return new AssistantPicker(
                AssistantPickerModel::standard(*store, downloads, OnlineAssistantKey::standard()));
        });
        window->homePage()->setSetupProblem(
            [store] { return AssistantPickerModel::setupProblem(*store); });
        const char* home = std::getenv("HOME");
        window->homePage()->setMentions(std::make_unique<MentionSearch>(
            main, HomeFileQuery::maker(main), home != nullptr ? home : "/"));
        auto* menus = new AppMenus(*store, TextSize::shared(), menuActions, window);
        window->layout()->setMenuBar(menus->bar());
        QObject::connect(menus->bar(), &QObject::destroyed, [menus] { delete menus; });
        watchShows(window, [&wiring, &afterFirstShow] {
            if (afterFirstShow) {
                std::exchange(afterFirstShow, {})();
            }
            if (wiring) {
                wiring->appeared();
            }
        });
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
    // What Tovin remembers; each opening starts with no search, selection or draft.
    scenes.host(
        "memory", [&] { return new MemoryView(*store, MemoryView::Services{}); }, true);
    const PluginsPageModel::Services pluginsServices =
        PluginsPageModel::Services::standard(*store, main, connector);
    scenes.host(
        "plugins", [&] { return new PluginsPage(pluginsServices); }, true);
    // The onboarding window: its view, and the way back to the main window when it ends.
    scenes.host(
        "onboarding",
        [&] {
            return new OnboardingGate(
                *store, defaults,
                OnboardingGate::Actions{
                    .closeOnboarding =
                        [&scenes] {
                            if (QWidget* shown = scenes.window("onboarding")) {
                                shown->close();
                            }
                        },
                    .openMain = [&scenes] { scenes.open("main"); },
                },
                [&settingsServices](OnboardingGate::StartSample start, OnboardingGate::Skip skip) {
                    return new OnboardingView(
                        OnboardingView::Services{.settings = &settingsServices}, std::move(start),
                        std::move(skip));
                });
        },
        true);

    const std::shared_ptr<CommandBarController>& commandBar = quickEntry.commandBar();
    auto activate = [&scenes] {
        if (QWidget* shown = scenes.window("main")) {
            shown->raise();
            shown->activateWindow();
        }
    };
    menuActions.openWindow = [&scenes](const std::string& id) { scenes.open(id); };
    menuActions.newTask = [commandBar] { commandBar->show(); };
    menuActions.quit = [&scenes] {
        if (QuitCheck::mayQuit(scenes.window("main"))) {
            QCoreApplication::quit();
        }
    };
    menuActions.about = [&scenes] { AboutPanel::show(scenes.window("main")); };
    // The check is not awaited; the settings' About part shows its outcome.
    menuActions.checkForUpdates = [] {
        if (Updater* updater = Updater::shared()) {
            updater->check();
        }
    };

    // The tray item, where the desktop has a tray: closing the main window then keeps Tovin
    // running, and a second launch brings the window back through the opener. Asking the desktop
    // for its tray takes a round of the session bus (seconds where none answers): it is asked once
    // the main window is on screen, before the window can be closed, together with the app's icon
    // (drawn at every size the desktop may ask for) and the search field's clear button.
    std::unique_ptr<MenuBarLabel> tray;
    // The first start on a machine measures its memory's speed (a few hundred milliseconds of
    // copies) once the window is up, off the main thread; later starts read what it found.
    std::jthread hardwareReading;
    afterFirstShow = [&tray, &scenes, &hardwareReading, &launch, store, commandBar, activate,
                      main] {
        afterFirstWindow(launch);
        const std::shared_ptr<LiveAssistantDownloads> downloads = launch.downloads;
        hardwareReading = std::jthread([main, downloads] {
            const double known = ComputerHardware::known().bandwidth;
            if (ComputerHardware::current().bandwidth != known) {
                main->post([downloads] { downloads->hardwareMeasured(); });
            }
        });
        // What the start-up read and built and let go of goes back to the system once it has
        // settled (the heap keeps freed pages otherwise), so an idle Tovin holds only what it uses.
        QTimer::singleShot(1500, [] { ::malloc_trim(0); });
        QApplication::setWindowIcon(appIcon());
        if (auto* window = dynamic_cast<MainWindow*>(scenes.window("main"))) {
            window->completeAfterShown();
        }
        if (!MenuBarLabel::trayAvailable()) {
            return;
        }
        tray = std::make_unique<MenuBarLabel>(*store,
                                              MenuBarContent::Actions{
                                                  .newTask = [commandBar] { commandBar->show(); },
                                                  .openMain = [&scenes] { scenes.open("main"); },
                                                  .activate = activate,
                                                  .makeScreen = TaskScreen::maker(*store),
                                              });
        scenes.setMainClosingQuits(false);
        QApplication::setQuitOnLastWindowClosed(false);
    };
    MainWindowOpener::install([&scenes] { scenes.open("main"); });

    // What the main window's shows wire; the objects it makes live in these slots until quit.
    SceneWiring::Slots shellSlots;
    SceneWiring::Services wired;
    wired.main = main;
    wired.commandBar = commandBar;
    wired.attach = [commandBar](const std::vector<Url>& files) { commandBar->attach(files); };
    wired.measureOpen = [commandBar](int runs, std::function<void(std::vector<double>)> done) {
        commandBar->measureOpen(runs, std::move(done));
    };
    wired.activate = activate;
    wired.openWindow = [&scenes](const std::string& id) { scenes.open(id); };
    wired.quickEntryShown = [&quickEntry] { quickEntry.mainWindowShown(); };
    wired.installTextSizeKeys = [] { TextSizeKeys::install(); };
    wired.makeNotifier = [store, &scenes]() -> std::shared_ptr<void> {
        auto notifier = std::make_shared<Notifier>(
            *store,
            [store, &scenes](const Uuid& task) {
                store->setSelection(SidebarItem::task(task));
                scenes.open("main");
            },
            Notifier::Services{
                .server = std::make_shared<DesktopNotifications>(),
                .appActive =
                    [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
            });
        notifier->install();
        return notifier;
    };
    wired.makeBrowserAway = [store, &scenes]() -> std::shared_ptr<void> {
        auto away = std::make_shared<BrowserAway>(
            *store,
            [&scenes] {
                const QWidget* window = scenes.window("main");
                return window != nullptr && window->isVisible() && !window->isMinimized();
            },
            [store](bool keep) { store->keepBrowserAway(keep); });
        away->install(scenes.window("main"));
        return away;
    };
    wired.makePushToTalk = [store, main, defaults, commandBar]() -> std::shared_ptr<void> {
        // A transcriber of its own: the talk key and a message field's microphone never share one.
        auto voice = std::make_shared<LiveVoiceInput>(
            main, [defaults] { return LiveTranscriber::speechLocale(*defaults); },
            std::make_shared<Microphone>());
        auto talk = std::make_shared<PushToTalk>(
            commandBar, *store,
            PushToTalk::Services{voice, dictationTidying(main), nullptr, {}, {}});
        talk->install(main);
        return talk;
    };
    wired.makeRoutineClock = [store, main]() -> std::shared_ptr<void> {
        auto clock = std::make_shared<RoutineClock>(*store, main);
        clock->install();
        return clock;
    };
    wired.startDailyUpdateChecks = [] {
        if (Updater* updater = Updater::shared()) {
            updater->startDailyChecks();
        }
    };
    wired.pretendUpdate = [](const std::string& version) {
        if (Updater* updater = Updater::shared()) {
            updater->pretend(version);
        }
    };
    wired.mainWindowSwitches = [&scenes](std::optional<std::string> sheet,
                                         std::optional<std::string> specialist,
                                         std::optional<std::string> computerTab) {
        if (auto* window = dynamic_cast<MainWindow*>(scenes.window("main"))) {
            window->applyLaunchSwitches(sheet, specialist, computerTab);
        }
    };
    wired.stopLeftovers = [] { LlamaServer::stopLeftovers(); };
    // Quick decisions need the decision model; a person's own launch fetches it once it is
    // missing (never the demo's or the sample data's, which save nothing).
    wired.startDecisionDownload = [store, downloads = launch.downloads] {
        if (!DecisionModel::installed() && store->savesSettings()) {
            downloads->start(DecisionModel(DecisionModel::Case::oska).download(), {});
        }
    };
    wired.walkthrough = [store, commandBar, main] { Walkthrough::run(*store, commandBar, main); };
    wired.keychainCheck = [] { return SceneWiring::standardKeychainCheck(); };
    wired.quickCheck = [main](std::function<void(std::vector<std::string>)> done) {
        DeveloperChecks::quickCheck(main, std::move(done));
    };
    wired.tidyCheck = [main](const std::string& text, std::function<void(std::string)> done) {
        DeveloperChecks::tidyCheck(main, text, std::move(done));
    };
    wired.pingAssistant = [main](const std::string& model, std::function<void(std::string)> done) {
        return DeveloperChecks::pingAssistant(main, model, std::move(done));
    };
    wired.log = [](const std::string& line) {
        ::syslog(LOG_NOTICE, "%s", line.c_str());
        std::cerr << line << std::endl;
    };
    wired.print = [](const std::string& line) { std::cout << line << std::endl; };
    wired.quit = [] { QCoreApplication::quit(); };
    wiring = std::make_unique<SceneWiring>(*store, shellSlots, std::move(wired));

    reading.iconsRead();
    scenes.open("main");
    // A window the launch's "select" opened along with the main one stays in front of it.
    for (const char* asked : {"settings", "plugins"}) {
        if (scenes.window(asked) != nullptr) {
            scenes.open(asked);
        }
    }
    if (instance) {
        // A second launch is the reopen: the main window comes back when none shows, and comes
        // forward otherwise.
        instance->listen(
            [main, &scenes] {
                main->post([&scenes] {
                    bool visible = false;
                    for (QWidget* window : QApplication::topLevelWidgets()) {
                        visible = visible || (window->isVisible() && !window->isMinimized() &&
                                              window->windowType() != Qt::Popup);
                    }
                    if (AppReopen::reopen(visible)) {
                        scenes.open("main");
                    }
                });
                return true;
            },
            [main, &quickEntry] {
                main->post([&quickEntry] { quickEntry.toggleBar(); });
                return true;
            });
    }
    const int status = QApplication::exec();
    wiring.reset();
    shellSlots = {};
    tray.reset();
    setViewTime(nullptr, nullptr);
    instance.reset();
    if (demoStarting.joinable()) {
        demoStarting.join();
    }
    demoSites.reset();
    return status;
}

}  // namespace tovin::TovinApp
