#include "TovinMac/App/TovinMacApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMetaObject>

#include <iostream>
#include <memory>
#include <vector>

#include "TovinDemoSites/DemoSites.h"
#include "TovinMac/App/QtMainExecutor.h"
#include "TovinMac/App/SampleLaunch.h"
#include "TovinMac/App/Scenes.h"
#include "TovinMac/App/StartUp.h"
#include "TovinMac/Store/SpokenReply.h"
#include "TovinMac/Window/MainWindow.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Defaults/FileUserDefaults.h"
#include "TovinPlatform/Defaults/LaunchArguments.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/System/SingleInstance.h"
#include "TovinUI/Mascot.h"

namespace tovin::TovinMacApp {
namespace {

// Opens a web address in the person's browser; only ever handed http and https addresses.
void openInBrowser(const Url& address) {
    try {
        ChildProcess::Options options;
        options.executable = "xdg-open";
        options.arguments = {address.string()};
        ChildProcess opener(std::move(options));
        opener.release();
    } catch (const std::exception&) {
        // No browser to open it with: the take-over goes on in Tovin's own window.
    }
}

}  // namespace

int run(int argc, char** argv) {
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

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tovin");
    QApplication::setWindowIcon(appIcon());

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

    auto main = std::make_shared<QtMainExecutor>();
    PrototypeStore::Services services;
    services.main = main;
    services.defaults = defaults;
    services.say = [](const std::string& text) { SpokenReply::say(text, true); };
    services.openAddress = &openInBrowser;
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

    Scenes scenes;
    scenes.host("main", [&] {
        return new MainWindow(*store, [&scenes](const std::string& id) { scenes.open(id); });
    });
    scenes.open("main");
    if (instance) {
        instance->listen([main, &scenes] {
            main->post([&scenes] { scenes.open("main"); });
            return true;
        });
    }
    const int status = QApplication::exec();
    instance.reset();
    demoSites.reset();
    return status;
}

}  // namespace tovin::TovinMacApp
