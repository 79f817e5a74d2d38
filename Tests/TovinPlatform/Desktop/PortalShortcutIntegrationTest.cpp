// The portal's global shortcut against a stand-in of the desktop portal on a bus of the test's
// own, built from the portal's documentation (org.freedesktop.portal.GlobalShortcuts: its
// requests answered by Response signals, its Activated signal): KDE Plasma's portal is the one it
// stands for, and no KDE runs here.
#include "TovinPlatform/Desktop/PortalShortcut.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TovinApp/Shell/PrivateBus.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFakePortalXml = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

// The desktop portal's GlobalShortcuts as its documentation describes it, owning the portal's
// name on the bus at `address`, on a thread of its own (its own main context: the code under test
// blocks its thread on some calls). It answers binding with `bindAnswer` (0 allowed, 1 refused by
// the person) and records what it was asked.
class FakeShortcutsPortal {
  public:
    explicit FakeShortcutsPortal(const std::string& address, guint32 bindAnswer = 0)
        : bindAnswer_(bindAnswer) {
        std::promise<void> ready;
        thread_ = std::thread([this, address, &ready] {
            context_ = g_main_context_new();
            g_main_context_push_thread_default(context_);
            loop_ = g_main_loop_new(context_, FALSE);
            bus_ = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            info_ = g_dbus_node_info_new_for_xml(kFakePortalXml, nullptr);
            static const GDBusInterfaceVTable vtable{
                &FakeShortcutsPortal::call, &FakeShortcutsPortal::property, nullptr, {}};
            g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                              info_->interfaces[0], &vtable, this, nullptr,
                                              nullptr);
            GVariant* owned = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (owned != nullptr) {
                g_variant_unref(owned);
            }
            ready.set_value();
            g_main_loop_run(loop_);
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
            g_dbus_node_info_unref(info_);
            g_main_loop_unref(loop_);
            g_main_context_pop_thread_default(context_);
            g_main_context_unref(context_);
        });
        ready.get_future().wait();
    }
    ~FakeShortcutsPortal() {
        g_main_context_invoke(
            context_,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }

    // The press of shortcut `id` of `session`, as the desktop tells it.
    void press(const std::string& session, const std::string& id) {
        g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                      g_variant_new("(osta{sv})", session.c_str(), id.c_str(),
                                                    static_cast<guint64>(1), nullptr),
                                      nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

    std::string session() const {
        std::lock_guard lock(mutex_);
        return session_;
    }
    std::vector<std::string> bound() const {  // "id|description|preferred trigger"
        std::lock_guard lock(mutex_);
        return bound_;
    }
    int closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

  private:
    static std::string option(GVariant* options, const char* key) {
        const gchar* value = nullptr;
        return g_variant_lookup(options, key, "&s", &value) ? value : "";
    }

    // Replies with the request's path, then answers on it, as the portal does.
    void answer(GDBusMethodInvocation* invocation, GVariant* options, guint32 response,
                GVariant* results) {
        std::string sender = g_dbus_method_invocation_get_sender(invocation) + 1;
        for (char& c : sender) {
            c = c == '.' ? '_' : c;
        }
        const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                                 option(options, "handle_token");
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
        g_dbus_connection_emit_signal(bus_, g_dbus_method_invocation_get_sender(invocation),
                                      path.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(u@a{sv})", response, results), nullptr);
    }

    static void call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer data) {
        auto* portal = static_cast<FakeShortcutsPortal*>(data);
        std::lock_guard lock(portal->mutex_);
        if (g_str_equal(method, "Close")) {
            ++portal->closed_;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        GVariantDict results;
        g_variant_dict_init(&results, nullptr);
        if (g_str_equal(method, "CreateSession")) {
            GVariant* options = g_variant_get_child_value(parameters, 0);
            std::string caller = sender + 1;
            for (char& c : caller) {
                c = c == '.' ? '_' : c;
            }
            portal->session_ = "/org/freedesktop/portal/desktop/session/" + caller + "/" +
                               option(options, "session_handle_token");
            // The session's own object, for its Close.
            static const GDBusInterfaceVTable closing{
                &FakeShortcutsPortal::call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(portal->bus_, portal->session_.c_str(),
                                              portal->info_->interfaces[1], &closing, portal,
                                              nullptr, nullptr);
            g_variant_dict_insert(&results, "session_handle", "s", portal->session_.c_str());
            portal->answer(invocation, options, 0, g_variant_dict_end(&results));
            g_variant_unref(options);
            return;
        }
        GVariant* shortcuts = g_variant_get_child_value(parameters, 1);
        GVariant* options = g_variant_get_child_value(parameters, 3);
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts);
        const gchar* id = nullptr;
        GVariant* properties = nullptr;
        GVariantBuilder given;
        g_variant_builder_init(&given, G_VARIANT_TYPE("a(sa{sv})"));
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
            portal->bound_.push_back(std::string(id) + "|" + option(properties, "description") +
                                     "|" + option(properties, "preferred_trigger"));
            GVariantDict described;
            g_variant_dict_init(&described, nullptr);
            g_variant_dict_insert(&described, "description", "s",
                                  option(properties, "description").c_str());
            g_variant_dict_insert(&described, "trigger_description", "s", "Ctrl+Alt+Space");
            g_variant_builder_add(&given, "(s@a{sv})", id, g_variant_dict_end(&described));
            g_variant_unref(properties);
        }
        g_variant_dict_insert_value(&results, "shortcuts", g_variant_builder_end(&given));
        portal->answer(invocation, options, portal->bindAnswer_, g_variant_dict_end(&results));
        g_variant_unref(options);
        g_variant_unref(shortcuts);
    }

    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GError**, gpointer) {
        return g_variant_new_uint32(2);
    }

    const guint32 bindAnswer_;
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    mutable std::mutex mutex_;
    std::string session_;
    std::vector<std::string> bound_;
    int closed_ = 0;
};

// Runs the thread's main context until `done` holds (both ends of the bus live on it).
bool portalWait(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

TEST(PortalShortcutIntegrationTest, BindsItsKeyAndOnlyItsOwnPressesReachIt) {
    const test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    // First on the bus: a real portal started on demand would take the name.
    FakeShortcutsPortal portal(bus.address());
    EXPECT_TRUE(PortalShortcut::offered(bus.address()));

    std::vector<PortalShortcut::State> states;
    int presses = 0;
    {
        PortalShortcut shortcut(
            "command-bar", "Show Tovin’s command bar", "Ctrl+Alt+Space",
            {[&](PortalShortcut::State now) { states.push_back(now); }, [&] { ++presses; }},
            "app.tovin.Tovin", bus.address());
        EXPECT_EQ(shortcut.state(), PortalShortcut::State::asking);
        ASSERT_TRUE(portalWait([&] { return shortcut.state() != PortalShortcut::State::asking; }));
        EXPECT_EQ(states, std::vector<PortalShortcut::State>{PortalShortcut::State::bound});
        EXPECT_EQ(portal.bound(),
                  std::vector<std::string>{"command-bar|Show Tovin’s command bar|CTRL+ALT+space"});
        EXPECT_EQ(shortcut.triggerDescription(), "Ctrl+Alt+Space");

        // Its own shortcut of its own session opens the bar; another's does nothing.
        portal.press(portal.session(), "command-bar");
        portal.press(portal.session(), "something-else");
        portal.press("/org/freedesktop/portal/desktop/session/1_999/other", "command-bar");
        portal.press(portal.session(), "command-bar");
        EXPECT_TRUE(portalWait([&] { return presses >= 2; }));
        for (int turn = 0; turn < 50; ++turn) {
            g_main_context_iteration(nullptr, FALSE);
        }
        EXPECT_EQ(presses, 2);
    }
    // The session goes with the shortcut.
    EXPECT_TRUE(portalWait([&] { return portal.closed() == 1; }));
}

TEST(PortalShortcutIntegrationTest, AKeyThePersonRefusesIsSaidAndNeverFires) {
    const test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakeShortcutsPortal portal(bus.address(), 1);  // the person cancels the desktop's dialog
    int presses = 0;
    PortalShortcut shortcut("command-bar", "Show Tovin’s command bar", "Alt+Space",
                            {nullptr, [&] { ++presses; }}, "app.tovin.Tovin", bus.address());
    ASSERT_TRUE(portalWait([&] { return shortcut.state() != PortalShortcut::State::asking; }));
    EXPECT_EQ(shortcut.state(), PortalShortcut::State::refused);
    portal.press(portal.session(), "command-bar");
    for (int turn = 0; turn < 50; ++turn) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_EQ(presses, 0);
}

}  // namespace
}  // namespace tovin
