#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "TovinApp/Shell/Notifier.h"

namespace tovin {

// Notices through the desktop's notification server (org.freedesktop.Notifications on the session
// bus). Our notice ids are mapped to the server's numbers, so a newer notice replaces the older
// one with the same id, and the server's ActionInvoked signals are mapped back to the notice's
// user info. The body is escaped when the server reads markup. Whether the session is locked is
// logind's LockedHint for this session.
//
// Threads: the main thread only (Qt's event loop delivers the bus's replies and signals).
class DesktopNotifications final : public QObject, public NotificationServer {
    Q_OBJECT

  public:
    // `locked` tells whether the session is locked; empty: logind's LockedHint of this session
    // (false when logind cannot be asked).
    explicit DesktopNotifications(std::function<bool()> locked = {});
    ~DesktopNotifications() override;

    // Without a session bus, or with no owner of the name and none the bus can start: false.
    bool available() override;
    void post(const Notice& notice) override;
    void setClicked(Clicked clicked) override { clicked_ = std::move(clicked); }
    bool sessionLocked() override;

    // The server's number of one of our notices; none before its answer came.
    std::optional<std::uint32_t> serverID(const std::string& notice) const;

    // The body as the server shows it: escaped when it reads markup.
    static QString bodyText(const std::string& body, bool markup);

  private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);

  private:
    bool readsMarkup();

    std::function<bool()> locked_;
    bool subscribed_ = false;
    std::optional<bool> markup_;
    Clicked clicked_;
    // Our id → the server's number, and the server's number → the notice's user info.
    std::map<std::string, std::uint32_t> numbers_;
    std::map<std::uint32_t, std::map<std::string, std::string>> infos_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovin
