#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/TempDir.h"

namespace tovin {
class ChildProcess;
}

namespace tovin::test {

// A headless GNOME session of the test's own, the desktop Debian installs: GNOME Shell 43 on
// Wayland (`gnome-shell --headless --wayland --virtual-monitor WxH`) with XWayland, PipeWire and
// WirePlumber, the settings daemon's keyboard shortcuts (gsd-media-keys), its own session bus, a
// stand-in system bus and its own XDG runtime folder, all ended with the object. The shell starts
// on the desktop, not in the overview. HOME and the XDG_*_HOME folders are the test's, so the
// session's settings (dconf) are the ones the test's programs read and write.
//
//     if (auto missing = test::GnomeSession::missing()) GTEST_SKIP() << *missing;
//     test::GnomeSession gnome;                       // blocks until the shell has started
//     ASSERT_TRUE(gnome.started()) << gnome.failure();
//     test::GnomeSession::Use use(gnome);             // this process's environment, for a scope
//     ... start the program under test: it runs on the session ...
//     gnome.pressKeys({XK_Control_L, XK_Alt_L, XK_t}); // keys as if typed (mutter RemoteDesktop)
//     gnome.screenshot(folder / "desktop.png");         // the whole screen (GNOME Shell)
//
// `environment()` holds what a program of the session needs (WAYLAND_DISPLAY, DISPLAY and
// XAUTHORITY of its XWayland, XDG_RUNTIME_DIR, the buses, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP)
// for a child started with an environment of its own; leave WAYLAND_DISPLAY out to run a program on
// XWayland. The session takes a few seconds to start (tens under load): share one among the tests
// of a fixture where they allow it. scripts/test-services.sh's start_gnome_session starts one by
// hand.
//
// Not thread-safe. Starting needs gnome-shell (scripts/setup.sh installs it); a session that was
// installed but did not start is a failure of the test, not a reason to skip it.
class GnomeSession {
  public:
    explicit GnomeSession(const std::string& size = "1440x900",
                          std::chrono::seconds limit = std::chrono::seconds(150));
    ~GnomeSession();
    GnomeSession(const GnomeSession&) = delete;
    GnomeSession& operator=(const GnomeSession&) = delete;

    // Why a session cannot be had on this machine at all, for GTEST_SKIP; nothing when it can.
    static std::optional<std::string> missing();

    bool started() const { return !environment_.empty(); }
    // Why it did not start, with the end of the shell's log.
    const std::string& failure() const { return failure_; }

    using Environment = std::map<std::string, std::string>;
    const Environment& environment() const { return environment_; }
    std::string waylandDisplay() const { return value("WAYLAND_DISPLAY"); }
    std::string x11Display() const { return value("DISPLAY"); }
    std::string sessionBus() const { return value("DBUS_SESSION_BUS_ADDRESS"); }
    std::string runtimeDir() const { return value("XDG_RUNTIME_DIR"); }
    // The session's logs (gnome-shell.log, gsd-media-keys.log, ...) are here.
    const std::filesystem::path& folder() const { return folder_.path(); }

    // Presses the keys (X keysyms, <X11/keysym.h>) in order and lets them go in the reverse order,
    // as a person's chord, through mutter's RemoteDesktop: they reach what has the keyboard focus,
    // or the shell's and the settings daemon's shortcuts. Throws std::runtime_error on a refusal.
    void pressKeys(const std::vector<unsigned>& keysyms) const;

    // A PNG of the whole screen, as GNOME Shell composes it. Throws std::runtime_error.
    void screenshot(const std::filesystem::path& png) const;

    // The session's environment in this process, for the programs it starts, until the scope
    // ends; what was there before is put back.
    class Use {
      public:
        explicit Use(const GnomeSession& session);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

      private:
        std::map<std::string, std::optional<std::string>> before_;
    };

  private:
    std::string value(const std::string& name) const;

    TempDir folder_;
    std::unique_ptr<ChildProcess> session_;
    Environment environment_;
    std::string failure_;
};

}  // namespace tovin::test
