#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct _GDBusConnection;

namespace tovin::driver {

// The desktop portal's RemoteDesktop as the way to send keys on Wayland desktops other than GNOME
// (KDE Plasma and the others that ship xdg-desktop-portal). Its first session asks the person in
// a dialog; the restore token it gives back is kept in a file of the driver's own, so that later
// sessions skip the question until the person revokes it. The session is opened on first use and
// kept until the driver ends. Not thread-safe: the driver serves one request at a time.
class PortalScreen {
  public:
    // The sentence for a dialog the person refused or left unanswered.
    static constexpr const char* kAllow =
        "Allow Tovin to control the screen in the dialog your desktop shows, then try again.";

    // Whether this session's bus offers the portal's RemoteDesktop.
    static bool offered();
    // $XDG_DATA_HOME/TovinDriver/portal-restore-token.
    static std::filesystem::path defaultTokenFile();

    // `answerWithin` bounds the wait for the person's answer to the dialog. The portal is asked on
    // the session bus, or on the bus at `busAddress` when one is given (a test's own).
    explicit PortalScreen(std::filesystem::path tokenFile,
                          std::chrono::milliseconds answerWithin = std::chrono::seconds(30),
                          std::string busAddress = "");
    ~PortalScreen();
    PortalScreen(const PortalScreen&) = delete;
    PortalScreen& operator=(const PortalScreen&) = delete;

    // Key strokes (keysym, down) to whatever has the keyboard focus. Opens the session first when
    // there is none. Throws ScreenTrouble: `kAllow` when the person refused.
    void keys(const std::vector<std::pair<unsigned long, bool>>& strokes);

  private:
    void open();
    void close();

    std::filesystem::path tokenFile_;
    std::chrono::milliseconds answerWithin_;
    std::string busAddress_;
    _GDBusConnection* bus_ = nullptr;
    std::string session_;  // the session's handle; empty when none is open
    int serial_ = 0;       // for the request tokens
};

}  // namespace tovin::driver
