#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace tovin {

// Tells when the computer has woken from sleep: logind's "PrepareForSleep" signal with false,
// which it sends on the system bus as the system comes back. The signal's `true` (going to sleep)
// is ignored.
//
// Main thread only; `woke` runs on the thread that owns the watch (the bus delivers through its
// event loop). Destroying the watch disconnects it.
class SleepWatch final : public QObject {
    Q_OBJECT

  public:
    // Where the signal comes from: logind's name on the system bus; a test passes a private bus
    // and an empty service (any sender).
    struct Source {
        QDBusConnection bus = QDBusConnection::systemBus();
        QString service = QStringLiteral("org.freedesktop.login1");
    };

    SleepWatch(Source source, std::function<void()> woke, QObject* parent = nullptr);
    ~SleepWatch() override;

    // False when the bus could not be reached (no wake ticks then; the minute timer still runs).
    bool connected() const { return connected_; }

  private Q_SLOTS:
    void prepareForSleep(bool sleeping);

  private:
    Source source_;
    std::function<void()> woke_;
    bool connected_ = false;
};

}  // namespace tovin
