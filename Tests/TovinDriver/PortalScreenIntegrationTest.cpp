#include "Screen/PortalScreen.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Screen/PipeWireFrames.h"
#include "Support/TempDir.h"
#include "TovinApp/Shell/PrivateBus.h"

namespace tovin::driver {
namespace {

constexpr char kFakePortalXml[] = R"(<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
  </interface>
</node>)";

// The desktop portal's RemoteDesktop as a test's own service on a private bus: it answers each
// request with its Response signal as the real portal does, and grants the session, or refuses it
// as a person who presses Cancel in the dialog. What it was sent is kept for the test.
class FakePortal {
  public:
    explicit FakePortal(const std::string& address) {
        thread_ = std::thread([this, address] { run(address); });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return started_; });
    }
    ~FakePortal() {
        if (loop_ != nullptr) {
            g_main_loop_quit(loop_);
        }
        thread_.join();
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    std::atomic<bool> refuse{false};

    struct Seen {
        std::vector<std::string> restoreTokens;  // of each SelectDevices, "" for none
        std::vector<std::tuple<std::string, int, unsigned>> keys;  // session, keysym, state
        int starts = 0;
    };
    Seen seen() {
        std::scoped_lock lock(mutex_);
        return seen_;
    }

  private:
    void run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kFakePortalXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
               gpointer data) {
                static_cast<FakePortal*>(data)->answer(connection, sender, method, parameters,
                                                       invocation);
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
               gpointer) -> GVariant* { return g_variant_new_uint32(3); },
            nullptr,
            {}};
        const guint object =
            g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (owned != nullptr) {
            g_variant_unref(owned);
        }
        loop_ = g_main_loop_new(context, FALSE);
        {
            std::scoped_lock lock(mutex_);
            started_ = true;
        }
        ready_.notify_all();
        g_main_loop_run(loop_);
        g_dbus_connection_unregister_object(bus, object);
        g_dbus_node_info_unref(info);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Answers with the request's path and then its Response, made from the caller's name and its
    // handle token as the real portal makes them.
    void answer(GDBusConnection* bus, const gchar* sender, const gchar* method,
                GVariant* parameters, GDBusMethodInvocation* invocation) {
        const std::string name = method;
        if (name == "NotifyKeyboardKeysym") {
            const gchar* session = nullptr;
            gint32 keysym = 0;
            guint32 state = 0;
            g_variant_get(parameters, "(&o@a{sv}iu)", &session, nullptr, &keysym, &state);
            std::scoped_lock lock(mutex_);
            seen_.keys.emplace_back(session, keysym, state);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        GVariant* options =
            g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
        const gchar* token = "";
        g_variant_lookup(options, "handle_token", "&s", &token);
        std::string caller = sender + 1;  // ":1.5" → "1_5"
        for (char& c : caller) {
            c = c == '.' ? '_' : c;
        }
        const std::string request =
            "/org/freedesktop/portal/desktop/request/" + caller + "/" + token;
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
        guint32 response = 0;
        if (name == "CreateSession") {
            g_variant_builder_add(
                &results, "{sv}", "session_handle",
                g_variant_new_string("/org/freedesktop/portal/desktop/session/1_5/tovin"));
        } else if (name == "SelectDevices") {
            const gchar* restore = "";
            g_variant_lookup(options, "restore_token", "&s", &restore);
            std::scoped_lock lock(mutex_);
            seen_.restoreTokens.emplace_back(restore);
        } else if (name == "Start") {
            std::scoped_lock lock(mutex_);
            ++seen_.starts;
            if (refuse) {
                response = 1;
            } else {
                g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(3));
                g_variant_builder_add(
                    &results, "{sv}", "restore_token",
                    g_variant_new_string(("token-" + std::to_string(seen_.starts)).c_str()));
            }
        }
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        g_dbus_connection_emit_signal(bus, sender, request.c_str(),
                                      "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", response, &results), nullptr);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    Seen seen_;
};

// The person is asked once: the portal's restore token is kept in a private file and sent with
// the next session, which then needs no dialog; a refusal is said in a sentence a person can act
// on, and keys go to the granted session.
// The session bus variable as it was before a private bus set its own.
struct PortalBusVariable {
    PortalBusVariable() {
        if (const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            saved = value;
        }
    }
    ~PortalBusVariable() {
        if (saved) {
            setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    std::optional<std::string> saved;
};

TEST(PortalScreen, AsksOnceKeepsTheTokenAndSaysARefusal) {
    const PortalBusVariable variable;
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakePortal portal(bus.address());
    test::TempDir data;
    const auto tokenFile = data.path() / "TovinDriver" / "portal-restore-token";

    portal.refuse = true;
    {
        PortalScreen screen(tokenFile, std::chrono::seconds(5), bus.address());
        try {
            screen.keys({{0x61, true}, {0x61, false}});
            ADD_FAILURE() << "a refused session sent keys";
        } catch (const ScreenTrouble& trouble) {
            EXPECT_STREQ(trouble.what(),
                         "Allow Tovin to control the screen in the dialog your desktop shows, "
                         "then try again.");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(tokenFile));
    EXPECT_TRUE(portal.seen().keys.empty());

    portal.refuse = false;
    {
        PortalScreen screen(tokenFile, std::chrono::seconds(5), bus.address());
        screen.keys({{0xffe3, true}, {0x6e, true}, {0x6e, false}, {0xffe3, false}});
        screen.keys({{0x61, true}, {0x61, false}});  // the same session, asked no more
    }
    std::ifstream kept(tokenFile);
    std::string token;
    std::getline(kept, token);
    EXPECT_EQ(token, "token-2");
    struct stat status {};
    ASSERT_EQ(::stat(tokenFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    {
        PortalScreen screen(tokenFile, std::chrono::seconds(5), bus.address());
        screen.keys({{0x62, true}, {0x62, false}});
    }
    const FakePortal::Seen seen = portal.seen();
    EXPECT_EQ(seen.restoreTokens, (std::vector<std::string>{"", "", "token-2"}));
    EXPECT_EQ(seen.starts, 3);
    ASSERT_EQ(seen.keys.size(), 8u);
    EXPECT_EQ(std::get<1>(seen.keys[0]), 0xffe3);
    EXPECT_EQ(std::get<2>(seen.keys[0]), 1u);
    EXPECT_EQ(std::get<1>(seen.keys[7]), 0x62);
    EXPECT_EQ(std::get<2>(seen.keys[7]), 0u);
}

}  // namespace
}  // namespace tovin::driver
