#include "TovinApp/Services/QtMainExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace tovin {

QtMainExecutor::QtMainExecutor() : context_(std::make_unique<QObject>()) {}

QtMainExecutor::~QtMainExecutor() = default;

void QtMainExecutor::post(Closure closure) {
    QMetaObject::invokeMethod(context_.get(), std::move(closure), Qt::QueuedConnection);
}

MainExecutor::Delayed QtMainExecutor::postAfter(Clock::Duration delay, Closure closure) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(delay);
    // A timer belongs to the thread that starts it: the start itself is queued to the main
    // thread, so this may be called from anywhere.
    QMetaObject::invokeMethod(
        context_.get(),
        [context = context_.get(), wait, cancelled, closure = std::move(closure)]() mutable {
            QTimer::singleShot(wait, Qt::PreciseTimer, context,
                               [cancelled, closure = std::move(closure)] {
                                   if (!cancelled->load()) {
                                       closure();
                                   }
                               });
        },
        Qt::QueuedConnection);
    return Delayed(cancelled);
}

MainQueueDrain::~MainQueueDrain() {
    // The queue's lock is let go of before the work is deleted here; what a deletion queues in
    // turn is let go of by the next round.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::removePostedEvents(nullptr, 0);
    }
}

}  // namespace tovin
