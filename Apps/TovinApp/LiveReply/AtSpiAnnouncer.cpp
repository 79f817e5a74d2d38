#include "TovinApp/LiveReply/AtSpiAnnouncer.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLabel>

namespace tovin {

AtSpiAnnouncer::AtSpiAnnouncer(QWidget* host) {
    if (host != nullptr) {
        label_ = new QLabel(host);
        label_->setObjectName("announcement");
        label_->setTextFormat(Qt::PlainText);
        label_->setGeometry(0, 0, 1, 1);
        label_->setStyleSheet("color: transparent; background: transparent;");
    }
}

AtSpiAnnouncer::~AtSpiAnnouncer() = default;

bool AtSpiAnnouncer::readScreenReaderEnabled() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Properties", "Get");
    ask << QString("org.a11y.Status") << QString("ScreenReaderEnabled");
    ask.setAutoStartService(false);
    const QDBusMessage reply = bus.call(ask, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    const QVariant value = reply.arguments().front().value<QDBusVariant>().variant();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

bool AtSpiAnnouncer::screenReaderOn() const {
    const auto now = std::chrono::steady_clock::now();
    if (!asked_ || now - askedAt_ > std::chrono::seconds(2)) {
        asked_ = true;
        askedAt_ = now;
        on_ = readScreenReaderEnabled();
    }
    return on_;
}

void AtSpiAnnouncer::announce(const std::string& text) {
    if (!label_) {
        return;
    }
    const QString chunk = QString::fromStdString(text);
    label_->setText(chunk);
    label_->setAccessibleName(chunk);
    label_->show();
    QAccessibleEvent named(label_.data(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent alert(label_.data(), QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

}  // namespace tovin
