#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace tovin::testing {

// Runs the event loop until `done` holds or `patience` has passed; whether it held. Loads come
// back from Qt's worker pool by queued calls.
inline bool runEventsUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > patience.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace tovin::testing
