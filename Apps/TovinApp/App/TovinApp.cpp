#include "TovinApp/App/TovinApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QMetaObject>
#include <QPalette>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>
#include <syslog.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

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
#include "TovinApp/Services/QtMainExecutor.h"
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
#include "TovinComputer/Browser/BrowserPlatform.h"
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
#include "TovinPlatform/Files/CrashReport.h"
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

namespace {

// ---- The start's stages, in the order run() takes them ------------------------------------------

// 1. What this launch asks for: the command bar's switch (GNOME's keyboard shortcut runs it: the
// running copy shows its bar; without one, Tovin starts as it would) and the preferences with
// the launch arguments over them, read before Qt takes its own arguments out of argv.
struct LaunchAsked {
    SingleInstance::Request request = SingleInstance::Request::activate;
    std::shared_ptr<FileUserDefaults> defaults;
};

LaunchAsked readLaunch(int& argc, char** argv) {
    LaunchAsked asked;
    if (takeCommandBarSwitch(argc, argv)) {
        asked.request = SingleInstance::Request::commandBar;
    }
    asked.defaults = std::make_shared<FileUserDefaults>(FileUserDefaults().file(),
                                                        parseLaunchArguments(argc, argv));
    UserDefaults::setStandard(asked.defaults);
    return asked;
}

// 2. The one-copy lock (none for the sample data). False when a running copy took the request.
bool claimInstance(const LaunchAsked& asked, std::unique_ptr<SingleInstance>& instance) {
    if (asked.defaults->boolean("prototype")) {
        return true;
    }
    instance =
        std::make_unique<SingleInstance>(SingleInstance::Places::current(), SystemClock::shared());
    return !instance->yields(asked.request);
}

// 3. What is read on threads of their own while Qt starts: the database (the store reads it first
// thing) and the desktop's light or dark setting (its settings library and back end load first;
// the views use it on the main thread once it is handed over, and its changes come through the
// GLib main context, which Qt's loop runs).
struct ReadAhead {
    std::thread database;
    std::future<std::unique_ptr<DesktopAppearance>> appearance;

    void databaseOpened() {
        if (database.joinable()) {
            database.join();
        }
    }
};

ReadAhead startReadingAhead(const UserDefaults& defaults) {
    ReadAhead ahead;
    if (!defaults.boolean("prototype")) {
        ahead.database = std::thread([] { Database::shared(); });
    }
    ahead.appearance = std::async(std::launch::async, [] {
        StartReading::reserveThreadHeap();
        return makeDesktopSettingsAppearance();
    });
    return ahead;
}

// Where the desktop leaves a window's frame to the app (GNOME on Wayland), Qt draws it in the
// application's colours, read as each window is made: in the dark appearance they are the
// windows' own, or every window and sheet sits in a light frame with a light strip under it.
// In the light one the application keeps the colours it started with.
void followAppearanceInFrames() {
    static const QPalette started = QGuiApplication::palette();
    const auto apply = [] {
        QApplication::setPalette(appearanceInForce().dark ? windowPalette() : started);
    };
    apply();
    static const DesktopAppearance::Token token =
        appearanceSource().observe([apply](const Appearance&) { apply(); });
}

// 4. Once Qt has started: the main window's symbols (its assistant picker's too) drawn ahead off
// this thread, the names the desktop knows the app by, and the appearance, screen fit and text
// size in force before the first window is drawn.
void setUpApplication(StartReading& reading, ReadAhead& ahead, UserDefaults& defaults) {
    std::vector<std::pair<std::string_view, int>> firstSymbols = MainWindow::firstSymbols();
    for (const auto& symbol : AssistantPicker::firstSymbols()) {
        firstSymbols.push_back(symbol);
    }
    reading.applicationStarted(std::move(firstSymbols));
    QApplication::setApplicationName("Tovin");
    // The desktop matches the windows to the installed entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.tovin.Tovin"));
    // An unpacked release puts itself in the desktop's menu; any other run (a checkout's build)
    // gives the app id an entry where the desktop has none, so its top bar names "Tovin".
    const std::filesystem::path program = Updater::runningProgram();
    if (!DesktopIntegration::ensureForRelease(program)) {
        // Off this thread: drawing and writing the icons would hold the first window back.
        QThreadPool::globalInstance()->start(
            [program] { DesktopIntegration::ensureWhereMissing(program); });
    }
    // The desktop's appearance, with the person's light or dark choice over it.
    setAppearanceSource(ahead.appearance.get());
    AppAppearance::applySaved(defaults);
    followAppearanceInFrames();
    // No window opens larger than the screen, however small the screen.
    ScreenFit::install();
    // Every control reads at the person's text size, not only the texts drawn from the tokens.
    AppFont::followTextSize();
    // Every address or file that leaves the app goes through the one opener; what it refuses
    // (a file: or custom-scheme link in a reply, a launcher) is traced.
    ExternalOpen::setRefusalHook([](std::string_view asked, std::string_view why) {
        Trace::event("external.refused", Json{{"asked", asked}, {"why", why}});
    });
}

// 5. The demo's local sites, down at quit. They start on a thread of their own at the event loop's
// first turn, once the first window has been asked for: the HTTP library they load is nothing a
// window needs, and its load would hold the loader from Qt's plugins. They listen long before a
// task's browser has started. Sites already on the port that answer as ours are used as they are.
class DemoSitesRun {
  public:
    explicit DemoSitesRun(const UserDefaults& defaults) {
        if (!defaults.boolean("demo")) {
            return;
        }
        QTimer::singleShot(0, [this] {
            starting_ = std::jthread([this] {
                try {
                    auto sites = std::make_unique<DemoSites>();
                    sites->start(DemoSites::defaultPort);
                    sites_ = std::move(sites);
                } catch (const std::exception& problem) {
                    if (!DemoSites::answersAt(DemoSites::defaultPort)) {
                        std::cerr << "Tovin’s demo sites could not start: " << problem.what()
                                  << "\n";
                    }
                }
            });
        });
    }
    ~DemoSitesRun() {
        if (starting_.joinable()) {
            starting_.join();
        }
        sites_.reset();
    }
    DemoSitesRun(const DemoSitesRun&) = delete;
    DemoSitesRun& operator=(const DemoSitesRun&) = delete;

  private:
    std::unique_ptr<DemoSites> sites_;
    std::jthread starting_;
};

// 6. The app's one updater; the notice, the About part and the menu read it through shared().
Updater::Services updaterServices(const std::shared_ptr<QtMainExecutor>& main,
                                  const std::shared_ptr<FileUserDefaults>& defaults) {
    Updater::Services services;
    services.main = main;
    services.defaults = defaults;
    services.reveal = [](const std::filesystem::path& file) { ExternalOpen::reveal({file}); };
    services.quit = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    return services;
}

// 7. The store with the whole system (or the sample data), once the database is open.
Launch makeLaunch(const std::shared_ptr<QtMainExecutor>& main,
                  const std::shared_ptr<FileUserDefaults>& defaults, ReadAhead& ahead) {
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = defaults;
    services.say = [](const std::string& text) { SpokenReply::say(text, true); };
    // The store passes only http and https; the opener checks again.
    services.openAddress = [](const Url& address) { ExternalOpen::url(address.string()); };
    services.chooseFolder = [] { return FolderPicker::choose(); };
    ahead.databaseOpened();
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
    launch.store->setSelection(
        SampleLaunch::initialSelection(defaults->string("select"), *launch.store));
    return launch;
}

// The checks a developer's launch switches run, and where they write.
void wireChecks(SceneWiring::Services& wired, const std::shared_ptr<QtMainExecutor>& main) {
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
}

// 8–11. The app's windows and what lives beside them until quit: the scenes and their content, the
// menus' actions, the command bar, the tray and what the main window's shows wire. Made on the
// main thread after the store, in the order of its members; gone after the event loop.
class AppShell {
  public:
    AppShell(PrototypeStore& store, const Launch& launch, std::shared_ptr<QtMainExecutor> main,
             std::shared_ptr<FileUserDefaults> defaults, const Previews& previews);
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // 12. The main window, and the windows the launch's "select" opened along with it in front.
    void openFirstWindows(StartReading& reading);
    // 13. A second launch is the reopen: the main window comes back when none shows, and comes
    // forward otherwise; the command bar's switch toggles the bar.
    void listenForSecondLaunches(SingleInstance& instance);

  private:
    void hostWindows(const Launch& launch, const Previews& previews);
    void setMenuActions();
    void prepareAfterFirstShow(const Launch& launch);
    void wireShows(const Launch& launch);
    void activate();

    PrototypeStore& store_;
    std::shared_ptr<QtMainExecutor> main_;
    std::shared_ptr<FileUserDefaults> defaults_;
    // Outlives the scenes' windows, which hold it.
    SettingsServices settingsServices_;
    Scenes scenes_;
    // What the main window's shows wire, made once it is first shown.
    std::unique_ptr<SceneWiring> wiring_;
    // What the first window does not need, done once it is on screen.
    std::function<void()> afterFirstShow_;
    AppMenus::Actions menuActions_;
    // The command bar, made last at start-up; it lives until quit.
    QuickEntry quickEntry_;
    // Connects started on the plugins page or a task's help card finish (and write the
    // connectors file) after the page closed: the connector lives as long as the app.
    AppConnector connector_;
    PluginsPageModel::Services pluginsServices_;
    // The tray item, where the desktop has a tray (see prepareAfterFirstShow).
    std::unique_ptr<MenuBarLabel> tray_;
    // The first start on a machine measures its memory's speed (a few hundred milliseconds of
    // copies) once the window is up, off the main thread; later starts read what it found.
    std::jthread hardwareReading_;
    // What the main window's shows wire; the objects it makes live in these slots until quit.
    SceneWiring::Slots shellSlots_;
};

AppShell::AppShell(PrototypeStore& store, const Launch& launch,
                   std::shared_ptr<QtMainExecutor> main, std::shared_ptr<FileUserDefaults> defaults,
                   const Previews& previews)
    : store_(store),
      main_(std::move(main)),
      defaults_(std::move(defaults)),
      quickEntry_(store, QuickEntry::Wiring{
                             .main = main_,
                             .defaults = defaults_,
                             .mainWindow = [this] { return scenes_.window("main"); },
                             .detailFrame = [this] { return mainDetailFrame(scenes_); },
                             .openMain = [this] { scenes_.open("main"); },
                         }),
      connector_(AppConnector::Services{.main = main_}),
      pluginsServices_(PluginsPageModel::Services::standard(store, main_, connector_)) {
    settingsServices_ = SettingsServices::standard(
        store_, main_, [this](const std::string& id) { scenes_.open(id); }, launch.downloads);
    settingsServices_.commandBarKey = [this] { return quickEntry_.keyStatus(); };
    settingsServices_.chooseCommandBarKey = [this](const std::string& chord) {
        quickEntry_.chooseKey(chord);
    };
    settingsServices_.trayShown = [] { return MenuBarLabel::trayAvailable(); };
    hostWindows(launch, previews);
    setMenuActions();
    prepareAfterFirstShow(launch);
    MainWindowOpener::install([this] { scenes_.open("main"); });
    wireShows(launch);
}

AppShell::~AppShell() {
    wiring_.reset();
    shellSlots_ = {};
    tray_.reset();
}

void AppShell::activate() {
    if (QWidget* shown = scenes_.window("main")) {
        shown->raise();
        shown->activateWindow();
    }
}

// 8. The windows the app shows, each made when first opened.
void AppShell::hostWindows(const Launch& launch, const Previews& previews) {
    PrototypeStore* store = &store_;
    scenes_.host("main", [this, store, downloads = launch.downloads, &previews] {
        auto* window = new MainWindow(*store, [this](const std::string& id) { scenes_.open(id); });
        window->setOpenPreview([this](const Url& file) { scenes_.open("preview", file.string()); });
        if (previews.section) {
            window->setPageSection([main = main_, &previews](const Url& page, int reload) {
                return previews.section(page, reload, main);
            });
        }
        window->setHelpConnector(HelpConnector::through(connector_));
        window->setVoice(&quickEntry_.dictation(), quickEntry_.commandBar());
        window->setAssistantPicker([store, downloads] {
            return new AssistantPicker(
                AssistantPickerModel::standard(*store, downloads, OnlineAssistantKey::standard()));
        });
        window->homePage()->setSetupProblem(
            [store] { return AssistantPickerModel::setupProblem(*store); });
        const char* home = std::getenv("HOME");
        window->homePage()->setMentions(std::make_unique<MentionSearch>(
            main_, HomeFileQuery::maker(main_), home != nullptr ? home : "/"));
        auto* menus = new AppMenus(*store, TextSize::shared(), menuActions_, window);
        window->layout()->setMenuBar(menus->bar());
        QObject::connect(menus->bar(), &QObject::destroyed, [menus] { delete menus; });
        watchShows(window, [this] {
            if (afterFirstShow_) {
                std::exchange(afterFirstShow_, {})();
            }
            if (wiring_) {
                wiring_->appeared();
            }
        });
        return window;
    });
    // One window per file: the program's preview, else the file's quick look.
    scenes_.hostValued("preview", [&previews](const std::string& value) -> QWidget* {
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
    scenes_.host(
        "settings", [this] { return new SettingsPage(settingsServices_); }, true);
    // What Tovin remembers; each opening starts with no search, selection or draft.
    scenes_.host(
        "memory", [store] { return new MemoryView(*store, MemoryView::Services{}); }, true);
    scenes_.host(
        "plugins", [this] { return new PluginsPage(pluginsServices_); }, true);
    // The onboarding window: its view, and the way back to the main window when it ends.
    scenes_.host(
        "onboarding",
        [this, store] {
            return new OnboardingGate(
                *store, defaults_,
                OnboardingGate::Actions{
                    .closeOnboarding =
                        [this] {
                            if (QWidget* shown = scenes_.window("onboarding")) {
                                shown->close();
                            }
                        },
                    .openMain = [this] { scenes_.open("main"); },
                },
                [this](OnboardingGate::StartSample start, OnboardingGate::Skip skip) {
                    return new OnboardingView(
                        OnboardingView::Services{.settings = &settingsServices_}, std::move(start),
                        std::move(skip));
                });
        },
        true);
}

// 9. What the menus do.
void AppShell::setMenuActions() {
    const std::shared_ptr<CommandBarController>& commandBar = quickEntry_.commandBar();
    menuActions_.openWindow = [this](const std::string& id) { scenes_.open(id); };
    menuActions_.newTask = [commandBar] { commandBar->show(); };
    menuActions_.quit = [this] {
        if (QuitCheck::mayQuit(scenes_.window("main"))) {
            QCoreApplication::quit();
        }
    };
    menuActions_.about = [this] { AboutPanel::show(scenes_.window("main")); };
    // The check is not awaited; the settings' About part shows its outcome.
    menuActions_.checkForUpdates = [] {
        if (Updater* updater = Updater::shared()) {
            updater->check();
        }
    };
}

// 10. Once the main window is on screen. The tray item, where the desktop has a tray: closing the
// main window then keeps Tovin running, and a second launch brings the window back through the
// opener. Asking the desktop for its tray takes a round of the session bus (seconds where none
// answers): it is asked once the main window is on screen, before the window can be closed,
// together with the app's icon (drawn at every size the desktop may ask for) and the search
// field's clear button.
void AppShell::prepareAfterFirstShow(const Launch& launch) {
    afterFirstShow_ = [this, &launch] {
        afterFirstWindow(launch);
        const std::shared_ptr<LiveAssistantDownloads> downloads = launch.downloads;
        hardwareReading_ = std::jthread([main = main_, downloads] {
            const double known = ComputerHardware::known().bandwidth;
            if (ComputerHardware::current().bandwidth != known) {
                main->post([downloads] { downloads->hardwareMeasured(); });
            }
        });
        // What the start-up read and built and let go of goes back to the system once it has
        // settled (the heap keeps freed pages otherwise), so an idle Tovin holds only what it uses.
        QTimer::singleShot(1500, [] { ::malloc_trim(0); });
        QApplication::setWindowIcon(appIcon());
        if (auto* window = dynamic_cast<MainWindow*>(scenes_.window("main"))) {
            window->completeAfterShown();
        }
        if (!MenuBarLabel::trayAvailable()) {
            return;
        }
        const std::shared_ptr<CommandBarController>& commandBar = quickEntry_.commandBar();
        tray_ = std::make_unique<MenuBarLabel>(store_,
                                               MenuBarContent::Actions{
                                                   .newTask = [commandBar] { commandBar->show(); },
                                                   .openMain = [this] { scenes_.open("main"); },
                                                   .activate = [this] { activate(); },
                                                   .makeScreen = TaskScreen::maker(store_),
                                               });
        scenes_.setMainClosingQuits(false);
        QApplication::setQuitOnLastWindowClosed(false);
    };
}

// 11. What the main window's shows wire: notifications, the browser's absence, push-to-talk, the
// routine clock, update checks, the launch's switches and the developer's checks.
void AppShell::wireShows(const Launch& launch) {
    PrototypeStore* store = &store_;
    const std::shared_ptr<QtMainExecutor>& main = main_;
    const std::shared_ptr<CommandBarController>& commandBar = quickEntry_.commandBar();
    SceneWiring::Services wired;
    wired.main = main;
    wired.commandBar = commandBar;
    wired.attach = [commandBar](const std::vector<Url>& files) { commandBar->attach(files); };
    wired.measureOpen = [commandBar](int runs, std::function<void(std::vector<double>)> done) {
        commandBar->measureOpen(runs, std::move(done));
    };
    wired.activate = [this] { activate(); };
    wired.openWindow = [this](const std::string& id) { scenes_.open(id); };
    wired.quickEntryShown = [this] { quickEntry_.mainWindowShown(); };
    wired.installTextSizeKeys = [] { TextSizeKeys::install(); };
    wired.makeNotifier = [this, store]() -> std::shared_ptr<void> {
        auto notifier = std::make_shared<Notifier>(
            *store,
            [this, store](const Uuid& task) {
                store->setSelection(SidebarItem::task(task));
                scenes_.open("main");
            },
            Notifier::Services{
                .server = std::make_shared<DesktopNotifications>(),
                .appActive =
                    [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
            });
        notifier->install();
        return notifier;
    };
    wired.makeBrowserAway = [this, store]() -> std::shared_ptr<void> {
        auto away = std::make_shared<BrowserAway>(
            *store,
            [this] {
                const QWidget* window = scenes_.window("main");
                return window != nullptr && window->isVisible() && !window->isMinimized();
            },
            [store](bool keep) { store->keepBrowserAway(keep); }, browserOnWayland());
        away->install(scenes_.window("main"));
        return away;
    };
    wired.makePushToTalk = [store, main, defaults = defaults_,
                            commandBar]() -> std::shared_ptr<void> {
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
    wired.mainWindowSwitches = [this](std::optional<std::string> sheet,
                                      std::optional<std::string> specialist,
                                      std::optional<std::string> computerTab) {
        if (auto* window = dynamic_cast<MainWindow*>(scenes_.window("main"))) {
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
    wireChecks(wired, main);
    wiring_ = std::make_unique<SceneWiring>(store_, shellSlots_, std::move(wired));
}

void AppShell::openFirstWindows(StartReading& reading) {
    reading.iconsRead();
    scenes_.open("main");
    for (const char* asked : {"settings", "plugins"}) {
        if (scenes_.window(asked) != nullptr) {
            scenes_.open(asked);
        }
    }
}

void AppShell::listenForSecondLaunches(SingleInstance& instance) {
    instance.listen(
        [main = main_, this] {
            main->post([this] {
                bool visible = false;
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    visible = visible || (window->isVisible() && !window->isMinimized() &&
                                          window->windowType() != Qt::Popup);
                }
                if (AppReopen::reopen(visible)) {
                    scenes_.open("main");
                }
            });
            return true;
        },
        [main = main_, this] {
            main->post([this] { quickEntry_.toggleBar(); });
            return true;
        });
}

// What quitting does, whichever way it comes: a launch from now on waits for the lock instead of
// handing over to a copy that goes; what can't be saved is said; the settings are saved, the
// model servers the app started end, and the usage counts get at most 1.5 s to go.
void quitWhenAsked(QApplication& app, PrototypeStore& store,
                   const std::unique_ptr<SingleInstance>& instance) {
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&store, &instance] {
        if (instance) {
            instance->stopListening();
        }
        QuitCheck::sayWhatIsLost();
        quit(store);
        AppReopen::terminate(AppReopen::standardQuit());
    });
}

}  // namespace

// The start, stage by stage (each is above, numbered): nothing is done on the main thread before
// the first window that the window doesn't need.
int run(int argc, char** argv, const Previews& previews) {
    keepHeapSmall();
    const LaunchAsked asked = readLaunch(argc, argv);
    std::unique_ptr<SingleInstance> instance;
    if (!claimInstance(asked, instance)) {
        return 0;
    }
    // A crash of the last run is said in the first window; one of this run leaves its reason.
    CrashReport::sayLastCrash();
    CrashReport::install();
    ReadAhead ahead = startReadingAhead(*asked.defaults);
    // The fonts and the icon theme are read on threads of their own while Qt starts and the store
    // is made; no themed icon is used before the main window is built.
    StartReading reading;
    // Qt adds the program's folder to the plugin folders as it starts: only main's stay.
    const QStringList pluginFolders = QCoreApplication::libraryPaths();
    QApplication app(argc, argv);
    QCoreApplication::setLibraryPaths(pluginFolders);
    const MainQueueDrain drain;
    const ReadingFinished readingFinished{reading};
    setUpApplication(reading, ahead, *asked.defaults);
    DemoSitesRun demoSites(*asked.defaults);

    auto main = std::make_shared<QtMainExecutor>();
    Updater updater(updaterServices(main, asked.defaults));
    Updater::setShared(&updater);
    // The views' timers (copy buttons, fades, the avatar's pulse) run on the same loop.
    setViewTime(main, std::shared_ptr<Clock>(std::shared_ptr<Clock>(), &SystemClock::shared()));
    Launch launch = makeLaunch(main, asked.defaults, ahead);
    PrototypeStore& store = *launch.store;
    quitWhenAsked(app, store, instance);

    int status = 0;
    {
        AppShell shell(store, launch, main, asked.defaults, previews);
        shell.openFirstWindows(reading);
        if (instance) {
            shell.listenForSecondLaunches(*instance);
        }
        status = QApplication::exec();
    }
    setViewTime(nullptr, nullptr);
    instance.reset();
    return status;
}

}  // namespace tovin::TovinApp
