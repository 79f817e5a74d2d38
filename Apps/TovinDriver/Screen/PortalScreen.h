#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Screen/PipeWireFrames.h"

struct _GDBusConnection;
struct _GVariant;

namespace tovin::driver {

// The desktop portal's RemoteDesktop, with its ScreenCast on the same session, as the way to the
// screen on Wayland desktops other than GNOME (KDE Plasma and the others that ship
// xdg-desktop-portal): keys, the pointer, and pictures of the whole monitor read from PipeWire
// through the descriptor the portal hands out. Its first session asks the person in a dialog; the
// restore token it gives back is kept in a file of the driver's own, so that later sessions skip
// the question until the person revokes it. The session is opened on first use and kept until the
// driver ends. Not thread-safe: the driver serves one request at a time.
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

    // A picture of the monitor the person shared, taken now. Opens the session first when there
    // is none. Throws ScreenTrouble: `kAllow` when the person refused, another reason when the
    // portal shares no screen or its stream sends nothing.
    ScreenFrame frame();
    // The pointer to a point of the last picture (its pixels), then `count` presses and releases
    // of `button` (1 is the left one) there. Pointer positions go to the portal in the stream's
    // own coordinates, which differ from the picture's pixels on a scaled monitor.
    void pointerTo(double x, double y);
    void press(int button, int count);
    // Whether the person refused the last session asked for (or left its dialog unanswered) and
    // none was opened since: a look then says so rather than putting the dialog up again, which
    // only what the person asked Tovin to do does.
    bool refused() const { return refused_; }
    // Pixels of the last picture per coordinate of the stream (2 on a monitor scaled to 200 %);
    // 1 when the portal gives no size.
    double scale() const;

  private:
    void open();
    void openSession();
    void close();
    // A method of the session that must succeed; a failure ends the session (the person may have
    // ended it from the desktop), so that the next use opens another.
    void notify(const char* method, _GVariant* parameters);

    std::filesystem::path tokenFile_;
    std::chrono::milliseconds answerWithin_;
    std::string busAddress_;
    _GDBusConnection* bus_ = nullptr;
    std::string session_;  // the session's handle; empty when none is open
    int serial_ = 0;       // for the request tokens
    // The shared monitor's stream: its PipeWire node (none when the portal shares no screen), its
    // size in the stream's coordinates (0 when the portal gives none), and the size of the last
    // picture in pixels.
    std::optional<std::uint32_t> node_;
    int streamWidth_ = 0, streamHeight_ = 0;
    int frameWidth_ = 0, frameHeight_ = 0;
    std::uint32_t devices_ = 0;  // what the person granted: 1 the keyboard, 2 the pointer
    bool refused_ = false;
};

}  // namespace tovin::driver
