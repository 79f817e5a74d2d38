// Serves the demo sites on 127.0.0.1:8765 (or the port given) until interrupted, to look at the
// pages in any browser.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "TovinDemoSites/DemoSites.h"
#include "TovinPlatform/Core/Error.h"

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : tovin::DemoSites::defaultPort;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    tovin::DemoSites sites;
    try {
        const int bound = sites.start(port);
        std::cout << "Demo sites on http://127.0.0.1:" << bound << "/portal/login.html\n"
                  << std::flush;
    } catch (const tovin::Error& error) {
        std::cerr << "Tovin’s demo sites could not start: " << error.what() << "\n";
        return 1;
    }
    int received = 0;
    sigwait(&signals, &received);
    sites.stop();
    return 0;
}
