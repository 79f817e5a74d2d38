// A program that asks for its own restart once, the way the app's "Restart Now" does, for the
// restart test. Usage: tovin_restart_stand_in <marker file> [arguments…]
// Each run appends "start <pid> <session id> <arguments…>" to the marker; the first run then
// restarts, lingers for half a second after its event loop ends (so the script must wait for
// it) and appends "end <pid>" just before it exits.
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "TovinApp/Services/AppRestart.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string marker = argv[1];
    const bool first = !std::ifstream(marker).good();
    {
        std::ofstream out(marker, std::ios::app);
        out << "start " << ::getpid() << ' ' << ::getsid(0);
        for (int i = 1; i < argc; ++i) {
            out << ' ' << argv[i];
        }
        out << '\n';
    }
    if (!first) {
        return 0;
    }
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, [] { tovin::AppRestart::now(); });
    const int status = QCoreApplication::exec();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::ofstream(marker, std::ios::app) << "end " << ::getpid() << '\n';
    return status;
}
