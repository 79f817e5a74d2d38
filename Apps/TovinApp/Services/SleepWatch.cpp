#include "TovinApp/Services/SleepWatch.h"

namespace tovin {
namespace {

const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kPrepareForSleep = QStringLiteral("PrepareForSleep");

}  // namespace

SleepWatch::SleepWatch(Source source, std::function<void()> woke, QObject* parent)
    : QObject(parent), source_(std::move(source)), woke_(std::move(woke)) {
    connected_ = source_.bus.isConnected() &&
                 source_.bus.connect(source_.service, kLogindPath, kLogindInterface,
                                     kPrepareForSleep, this, SLOT(prepareForSleep(bool)));
}

SleepWatch::~SleepWatch() {
    if (connected_) {
        source_.bus.disconnect(source_.service, kLogindPath, kLogindInterface, kPrepareForSleep,
                               this, SLOT(prepareForSleep(bool)));
    }
}

void SleepWatch::prepareForSleep(bool sleeping) {
    if (!sleeping && woke_) {
        woke_();
    }
}

}  // namespace tovin
