#include "TovinApp/Shell/AppReopen.h"

#include <stop_token>
#include <thread>

#include "TovinCore/Reporting/UsageCounts.h"
#include "TovinInfer/Local/LocalAppStarter.h"
#include "TovinPlatform/Concurrency/SystemClock.h"

namespace tovin {

std::function<void()>& AppReopen::openMain() {
    static std::function<void()> opener;
    return opener;
}

bool AppReopen::reopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows && openMain()) {
        openMain()();
    }
    return hasVisibleWindows;
}

AppReopen::Quit AppReopen::standardQuit() {
    return Quit{
        .stopLocalServers = [] { LocalAppStarter::stopAll(); },
        .flush = [] { UsageCounts::shared().flush(); },
        .stopFlush = [] { UsageCounts::shared().stopSending(); },
        .clock = nullptr,
    };
}

void AppReopen::terminate(const Quit& quit) {
    if (quit.stopLocalServers) {
        quit.stopLocalServers();
    }
    if (!quit.flush) {
        return;
    }
    Clock& clock = quit.clock != nullptr ? *quit.clock : SystemClock::shared();
    const Clock::TimePoint limit = clock.now() + flushWait;
    // The flush's end wakes the main thread's wait by stopping it.
    std::stop_source ended;
    std::jthread flush([&quit, ended]() mutable {
        quit.flush();
        ended.request_stop();
    });
    if (clock.sleepUntil(limit, ended.get_token()) && quit.stopFlush) {
        quit.stopFlush();
    }
    flush.join();
}

}  // namespace tovin
