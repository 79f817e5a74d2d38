#include "Support/GnomeSession.h"

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const gnomeSessionScript = TOVIN_TESTS_FOLDER "/Support/GnomeSession/headless-gnome.sh";

bool onPath(const std::string& program) {
    if (program.front() == '/') {
        return ::access(program.c_str(), X_OK) == 0;
    }
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lastOf(const std::string& text, std::size_t count) {
    return text.size() > count ? "…" + text.substr(text.size() - count) : text;
}

// One GDBus connection to the session's bus, closed with the object.
class SessionBusCall {
  public:
    explicit SessionBusCall(const std::string& address) {
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection_ == nullptr) {
            throw std::runtime_error(failed("the session bus", error));
        }
    }
    ~SessionBusCall() {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    SessionBusCall(const SessionBusCall&) = delete;
    SessionBusCall& operator=(const SessionBusCall&) = delete;

    // The reply of one call (its reference is the caller's); `arguments` is consumed.
    GVariant* call(const char* service, const char* path, const char* interface, const char* method,
                   GVariant* arguments) {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(connection_, service, path, interface, method, arguments,
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, 30'000, nullptr, &error);
        if (reply == nullptr) {
            throw std::runtime_error(failed(std::string(interface) + "." + method, error));
        }
        return reply;
    }

    void callAndForget(const char* service, const char* path, const char* interface,
                       const char* method, GVariant* arguments) {
        g_variant_unref(call(service, path, interface, method, arguments));
    }

  private:
    static std::string failed(const std::string& what, GError* error) {
        std::string text = what + ": " + (error != nullptr ? error->message : "failed");
        g_clear_error(&error);
        return text;
    }

    GDBusConnection* connection_ = nullptr;
};

}  // namespace

GnomeSession::GnomeSession(const std::string& size, std::chrono::seconds limit) {
    if (const std::optional<std::string> absent = missing()) {
        failure_ = *absent;
        return;
    }
    ChildProcess::Options options;
    options.executable = "bash";
    options.arguments = {gnomeSessionScript, folder_.path().string(), size};
    options.newSession = true;  // the script leads the group that every program of it is in
    // Ended with this process even when it never reaches the destructor (a crash, a kill).
    options.environmentMode = ChildProcess::EnvironmentMode::merged;
    options.environment = {{"TOVIN_GNOME_SESSION_OWNER", std::to_string(::getpid())},
                           {"TOVIN_GNOME_SESSION_LIMIT", std::to_string(limit.count())}};
    options.output = ChildProcess::Stream::file(folder_ / "session.log");
    options.errorToOutput = true;
    try {
        session_ = std::make_unique<ChildProcess>(std::move(options));
    } catch (const ProcessError& error) {
        failure_ = std::string("the session's script did not start: ") + error.what();
        return;
    }
    const fs::path ready = folder_ / "session.env";
    const fs::path failed = folder_ / "session.failed";
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(ready) && !fs::exists(failed) && session_->running() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    if (!fs::exists(ready)) {
        failure_ =
            fs::exists(failed) ? fileText(failed)
            : session_->running()
                ? "the GNOME session did not start within " + std::to_string(limit.count()) + " s"
                : "the GNOME session's script ended: " + fileText(folder_ / "session.log");
        failure_ += "\ngnome-shell's log: " + lastOf(fileText(folder_ / "gnome-shell.log"), 3000);
        return;
    }
    std::istringstream lines(fileText(ready));
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            environment_[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
}

GnomeSession::~GnomeSession() {
    if (!session_) {
        return;
    }
    session_->signalGroup(SIGTERM);
    if (!session_->waitUntil(std::chrono::steady_clock::now() + 15s)) {
        session_->signalGroup(SIGKILL);
        session_->wait();
    }
}

std::optional<std::string> GnomeSession::missing() {
    for (const char* program : {"gnome-shell", "Xwayland", "pipewire", "wireplumber",
                                "/usr/libexec/gsd-media-keys", "dbus-daemon", "gdbus"}) {
        if (!onPath(program)) {
            return std::string("needs a headless GNOME session, and ") + program +
                   " is not installed (bash scripts/setup.sh installs it)";
        }
    }
    return std::nullopt;
}

std::string GnomeSession::value(const std::string& name) const {
    const auto found = environment_.find(name);
    return found == environment_.end() ? std::string() : found->second;
}

void GnomeSession::pressKeys(const std::vector<unsigned>& keysyms) const {
    SessionBusCall bus(sessionBus());
    GVariant* created =
        bus.call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                 "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr);
    const gchar* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    const std::string remote = path;
    g_variant_unref(created);
    const char* const service = "org.gnome.Mutter.RemoteDesktop";
    const char* const interface = "org.gnome.Mutter.RemoteDesktop.Session";
    bus.callAndForget(service, remote.c_str(), interface, "Start", nullptr);
    for (const unsigned keysym : keysyms) {
        bus.callAndForget(service, remote.c_str(), interface, "NotifyKeyboardKeysym",
                          g_variant_new("(ub)", keysym, TRUE));
    }
    for (auto key = keysyms.rbegin(); key != keysyms.rend(); ++key) {
        bus.callAndForget(service, remote.c_str(), interface, "NotifyKeyboardKeysym",
                          g_variant_new("(ub)", *key, FALSE));
    }
    // The keys are queued as the calls arrive; a session stopped at once may drop the last ones.
    std::this_thread::sleep_for(200ms);
    bus.callAndForget(service, remote.c_str(), interface, "Stop", nullptr);
}

void GnomeSession::screenshot(const fs::path& png) const {
    SessionBusCall bus(sessionBus());
    // The shell takes pictures for GNOME's own screenshot tool only (or in its unsafe mode).
    bus.callAndForget("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "RequestName", g_variant_new("(su)", "org.gnome.Screenshot", 4u));
    GVariant* reply = bus.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                               "org.gnome.Shell.Screenshot", "Screenshot",
                               g_variant_new("(bbs)", FALSE, FALSE, fs::absolute(png).c_str()));
    gboolean done = FALSE;
    const gchar* written = nullptr;
    g_variant_get(reply, "(b&s)", &done, &written);
    const bool ok = done == TRUE;
    g_variant_unref(reply);
    if (!ok) {
        throw std::runtime_error("GNOME Shell took no picture of the screen");
    }
}

GnomeSession::Use::Use(const GnomeSession& session) {
    for (const auto& [name, value] : session.environment()) {
        const char* now = std::getenv(name.c_str());
        before_[name] = now != nullptr ? std::optional<std::string>(now) : std::nullopt;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus != nullptr) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        bus_ = bus;
    }
}

GnomeSession::Use::~Use() {
    if (bus_ != nullptr) {
        g_object_unref(static_cast<GDBusConnection*>(bus_));
    }
    for (const auto& [name, value] : before_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

}  // namespace tovin::test
