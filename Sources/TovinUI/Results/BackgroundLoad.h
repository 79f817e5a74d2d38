#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace tovin {

// Runs `work` on Qt's shared worker pool and hands its value to `done` on the main thread by a
// queued call, only while `receiver` still lives: a late result for a closed view does nothing.
// `work` must not touch widgets; `done` runs on the main thread.
template <typename Work, typename Done>
void loadInBackground(QObject* receiver, Work work, Done done) {
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start(
        [guard, work = std::move(work), done = std::move(done)]() mutable {
            auto value = work();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, value = std::move(value), done = std::move(done)]() mutable {
                    if (guard) {
                        done(std::move(value));
                    }
                },
                Qt::QueuedConnection);
        });
}

}  // namespace tovin
