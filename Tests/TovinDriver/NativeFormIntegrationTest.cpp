#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FakePortal.h"
#include "Screen/BusSignal.h"
#include "Screen/PipeWireFrames.h"
#include "Support/GnomeSession.h"
#include "Support/ManagedXServer.h"
#include "Support/ProcFile.h"
#include "Support/TempDir.h"
#include "TovinApp/Shell/PrivateBus.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Driver/DriverReply.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

// Native windows are numbered from here; X11 ids lie below.
constexpr std::uint64_t kFirstNativeWindow = std::uint64_t{1} << 40;

// The GTK 4 "Fixture Form" through the built driver program, as the desktop-apps connector
// reaches it: listed with its window, read, pressed, typed into, pictured, clicked with the
// pointer where it has no press, and a click that cannot land refused. On GNOME the form is a
// native Wayland window, on X11 an X11 window; the same steps hold on both.
class NativeForm : public ::testing::Test {
  protected:
    // The desktop the suite runs on; the subclass starts it once for the suite.
    virtual bool wayland() const = 0;
    // Whether the form is a native Wayland window (else an X11 one, on XWayland or X11).
    virtual bool native() const = 0;
    virtual std::string desktopName() const = 0;

    void SetUp() override {
        std::filesystem::create_directories(data_.path() / "applications");
        std::ofstream(data_.path() / "applications" / "fixture-form.desktop")
            << "[Desktop Entry]\nType=Application\nName=Fixture Form\nExec=/usr/bin/python3 "
            << TOVIN_DRIVER_FIXTURES "/fixture_form.py\n";
        setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        setenv("TOVIN_FIXTURE_OWNER", std::to_string(getpid()).c_str(), 1);
        driver_ = DriverConnection::launch(TOVIN_DRIVER_PROGRAM, {"mcp", "--direct"}, {});
        driver_->start({});

        const DriverReply launched = call("launch_app", {{"bundle_id", "fixture-form"}});
        ASSERT_FALSE(launched.isError) << launched.text;
        pid_ = launched.object().value("pid", std::int64_t{0});
        ASSERT_GT(pid_, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!window_) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no window";
            const Json listed = call("list_windows", {{"pid", pid_}}).object();
            // On XWayland the form's accessible frame can come before its X11 window, and is
            // listed as a native window until the X11 one shows.
            for (const auto& window : listed.value("windows", Json::array())) {
                if (window.value("title", "") == "Fixture Form" &&
                    window.value("is_on_screen", false) &&
                    (window.value("window_id", std::uint64_t{0}) >= kFirstNativeWindow) ==
                        native()) {
                    window_ = window;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The window can show before the app has joined the accessibility bus (slowly, on a
        // busy machine); the steps begin once its tree reads.
        while (call("get_window_state", {{"pid", pid_}, {"max_elements", 1}}).isError) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no accessible tree";
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    void TearDown() override {
        if (driver_) {
            driver_->close();
        }
        for (const std::int64_t other : others_) {
            test::endProcess(static_cast<pid_t>(other));
        }
        if (pid_ > 0) {
            test::endProcess(static_cast<pid_t>(pid_));
        }
        unsetenv("XDG_DATA_HOME");
        unsetenv("TOVIN_FIXTURE_OWNER");
    }

    DriverReply call(const std::string& tool, const Json& arguments) {
        return driver_->call(tool, DriverConnection::arguments(arguments), {});
    }

    // Another app, started from a desktop entry of its own as the form is and ended with the
    // test: its pid, 0 when it did not start.
    std::int64_t launchAnother(const std::string& id, const std::string& exec) {
        std::ofstream(data_.path() / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << exec << "\n";
        const DriverReply launched = call("launch_app", {{"bundle_id", id}});
        EXPECT_FALSE(launched.isError) << launched.text;
        const std::int64_t pid = launched.object().value("pid", std::int64_t{0});
        if (pid > 0) {
            others_.push_back(pid);
        }
        return pid;
    }

    // A look at the form: its elements by label, the outline, the picture.
    struct Look {
        std::map<std::string, Json> byLabel;
        std::string outline;
        std::vector<Bytes> pictures;
    };
    Look look() {
        const DriverReply state = call("get_window_state", {{"pid", pid_}, {"max_elements", 600}});
        EXPECT_FALSE(state.isError) << state.text;
        Look seen;
        seen.outline = state.text;
        seen.pictures = state.images;
        const Json structured = state.object();
        for (const auto& element : structured.value("elements", Json::array())) {
            seen.byLabel.emplace(element.value("label", ""), element);
        }
        return seen;
    }

    // Waits for the form to show `label` somewhere in its tree.
    bool shows(const std::string& label) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (look().byLabel.contains(label)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::string token(const std::string& label, const std::string& role) {
        const Look seen = look();
        const auto found = seen.byLabel.find(label);
        EXPECT_NE(found, seen.byLabel.end()) << label << "\n" << seen.outline;
        if (found == seen.byLabel.end()) {
            return "";
        }
        EXPECT_EQ(found->second.value("role", ""), role) << label;
        return found->second.value("element_token", "");
    }

    void listedReadPressedTypedAndPictured() {
        // Listed: the app as running with its pid, its window with title and size, and on
        // Wayland the sentence about the windows Tovin can't see.
        const DriverReply apps = call("list_apps", Json::object());
        const Json appList = apps.object();
        bool listed = false;
        for (const auto& app : appList.value("apps", Json::array())) {
            if (app.value("bundle_id", "") == "fixture-form") {
                listed = true;
                EXPECT_TRUE(app.value("running", false));
                EXPECT_EQ(app.value("pid", std::int64_t{0}), pid_);
            }
        }
        EXPECT_TRUE(listed) << apps.text;
        const DriverReply windows = call("list_windows", Json::object());
        EXPECT_EQ(windows.text.find("Tovin can’t see windows of apps that don’t use "
                                    "accessibility on this desktop.") != std::string::npos,
                  wayland())
            << windows.text;
        EXPECT_EQ(window_->value("window_id", std::uint64_t{0}) >= kFirstNativeWindow, native());
        // An X11 window of a compositing desktop holds the shadow GTK draws around it.
        const int width = window_->at("bounds").value("width", 0);
        const int height = window_->at("bounds").value("height", 0);
        if (native() || !wayland()) {
            EXPECT_EQ(width, 460);
            EXPECT_EQ(height, 360);
        }

        // Read, with its picture.
        Look first = look();
        EXPECT_NE(first.outline.find("] push button (Apply)"), std::string::npos) << first.outline;
        ASSERT_EQ(first.pictures.size(), 1u) << first.outline;
        const Bytes& png = first.pictures.front();
        ASSERT_GT(png.size(), 24u);
        const auto number = [&](std::size_t at) {
            return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
                   (std::uint32_t{png[at + 2]} << 8) | std::uint32_t{png[at + 3]};
        };
        // The window as listed; of a native window, its own area without the shadow the
        // compositor's picture holds.
        EXPECT_EQ(number(16), static_cast<std::uint32_t>(width));
        EXPECT_EQ(number(20), static_cast<std::uint32_t>(height));
        std::filesystem::create_directories(TOVIN_SCREENSHOT_DIR);
        std::ofstream(
            std::filesystem::path(TOVIN_SCREENSHOT_DIR) / ("native-form-" + desktopName() + ".png"),
            std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()),
                   static_cast<std::streamsize>(png.size()));

        // Pressed through its action, typed into and read back.
        const DriverReply pressed =
            call("click", {{"pid", pid_}, {"element_token", token("Apply", "push button")}});
        EXPECT_FALSE(pressed.isError) << pressed.text;
        EXPECT_TRUE(shows("Status: Applied"));
        const DriverReply typed = call(
            "type_text",
            {{"pid", pid_}, {"element_token", token("Name", "text")}, {"text", "Ada Lovelace"}});
        EXPECT_FALSE(typed.isError) << typed.text;
        EXPECT_TRUE(shows("Status: Name: Ada Lovelace"));
        // A shortcut reaches the window as keys.
        const DriverReply keys = call("hotkey", {{"pid", pid_}, {"keys", {"ctrl", "n"}}});
        EXPECT_FALSE(keys.isError) << keys.text;
        EXPECT_TRUE(shows("Status: Hotkey new"));
        // A drop-down row shows its chosen option as its value; it is opened for its options,
        // and what it then shows is checked. Its popover overhangs the window's foot, where a
        // native window's pointer can't go and where mutter gives the keys to the window: there
        // the choice fails, saying what the row still shows (the portal's input reaches it).
        EXPECT_EQ(look().byLabel["Ring"].value("value", ""), "Short");
        const DriverReply chosen =
            call("type_text",
                 {{"pid", pid_}, {"element_token", token("Ring", "combo box")}, {"text", "Long"}});
        EXPECT_TRUE(native() || !chosen.isError) << chosen.text;
        if (chosen.isError) {
            EXPECT_EQ(chosen.text, "Tovin chose “Long” in “Ring”, but it shows “Short”.");
        } else {
            EXPECT_TRUE(shows("Status: Ring: Long"));
        }
    }

    void pointerClickLandsOrSaysWhyNot() {
        // "Star" has no press action: the pointer clicks it where it shows, and its state says
        // the click landed.
        const DriverReply clicked =
            call("click", {{"pid", pid_}, {"element_token", token("Star", "label")}});
        EXPECT_FALSE(clicked.isError) << clicked.text;
        EXPECT_EQ(clicked.text, "Clicked “Star” with the pointer.");
        EXPECT_TRUE(shows("Starred"));
        EXPECT_TRUE(shows("Status: Starred"));

        // "Far" lies below what its scrolled list shows: no click, and a sentence that says why.
        const DriverReply far =
            call("click", {{"pid", pid_}, {"element_token", token("Far", "label")}});
        EXPECT_TRUE(far.isError);
        EXPECT_EQ(far.text,
                  "“Far” lies outside the part of its window on the screen (scrolled away or "
                  "hidden), so Tovin didn’t click it. Scroll to it first (scroll_in_app).");
        EXPECT_FALSE(look().byLabel.contains("Status: Far clicked"));

        // "Moving" makes room above itself as the pointer arrives: checked again just before the
        // press, the place holds another element, and nothing is pressed.
        const DriverReply moved =
            call("click", {{"pid", pid_}, {"element_token", token("Moving", "label")}});
        EXPECT_TRUE(moved.isError);
        EXPECT_EQ(moved.text,
                  "“Moving” isn’t what the window shows at its place now (“Inserted” is there), "
                  "so Tovin didn’t click it. Look at the app again.");
        const Look after = look();
        EXPECT_TRUE(after.byLabel.contains("Inserted")) << after.outline;
        EXPECT_FALSE(after.byLabel.contains("Status: Inserted clicked"));
        EXPECT_FALSE(after.byLabel.contains("Status: Moving clicked"));
    }

    // GTK 4 keeps what a page of a stack held once another page shows, with the boxes it had,
    // and reports nothing when the page changes: each look shows the page in front alone, and a
    // page tab pressed is done once its page shows.
    void aPageInFrontShowsAlone() {
        const std::int64_t pages = launchAnother(
            "fixture-pages", "/usr/bin/python3 " TOVIN_DRIVER_FIXTURES "/fixture_pages.py");
        ASSERT_GT(pages, 0);
        std::map<std::string, std::string> tokens;
        const auto outline = [&] {
            const DriverReply state =
                call("get_window_state", {{"pid", pages}, {"max_elements", 200}});
            for (const auto& element : state.object().value("elements", Json::array())) {
                tokens[element.value("label", "")] = element.value("element_token", "");
            }
            return state.text;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string seen = outline();
        while (seen.find("page tab (Timer)") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no accessible tree";
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            seen = outline();
        }
        EXPECT_NE(seen.find("push button (Add Place)"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("Start Timer"), std::string::npos) << seen;
        for (int round = 0; round < 2; ++round) {
            const DriverReply timer =
                call("click", {{"pid", pages}, {"element_token", tokens["Timer"]}});
            EXPECT_EQ(timer.text, "Showed the “Timer” page.");
            seen = outline();
            EXPECT_NE(seen.find("page tab (Timer) [selected]"), std::string::npos) << seen;
            EXPECT_NE(seen.find("push button (Start Timer)"), std::string::npos) << seen;
            EXPECT_EQ(seen.find("Add Place"), std::string::npos) << seen;
            const DriverReply places =
                call("click", {{"pid", pages}, {"element_token", tokens["Places"]}});
            EXPECT_EQ(places.text, "Showed the “Places” page.");
            seen = outline();
            EXPECT_NE(seen.find("push button (Add Place)"), std::string::npos) << seen;
            EXPECT_EQ(seen.find("Start Timer"), std::string::npos) << seen;
        }
    }

    test::TempDir data_;
    std::vector<std::int64_t> others_;  // apps a test started besides the form
    std::shared_ptr<DriverConnection> driver_;
    std::int64_t pid_ = 0;
    std::optional<Json> window_;
};

// X11 with openbox: an X11 window, reached through XTest and XShm.
class NativeFormOnX11 : public NativeForm {
  protected:
    static void SetUpTestSuite() { server_ = new test::ManagedXServer("1440x900x24"); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->started());
        NativeForm::SetUp();
    }
    bool wayland() const override { return false; }
    bool native() const override { return false; }
    std::string desktopName() const override { return "x11"; }

    static test::ManagedXServer* server_;
};
test::ManagedXServer* NativeFormOnX11::server_ = nullptr;

// The desktop portal of a desktop other than GNOME, stood in for in front of the GNOME session's
// compositor: a bus of the test's own (it becomes DBUS_SESSION_BUS_ADDRESS for what starts
// after it) with the stand-in portal, which says yes, shares the whole monitor as mutter records
// it on the session's PipeWire, and passes the pointer and keys it is sent on to mutter's remote
// desktop; the bus also says where the session's accessibility bus is. The driver and the apps it
// starts on that bus find no mutter there, so the driver takes the portal's way, and reach the
// session's windows through it as they would on KDE.
class PortalOverMutter {
  public:
    explicit PortalOverMutter(const test::GnomeSession& gnome) {
        mutter_ = g_dbus_connection_new_for_address_sync(
            gnome.sessionBus().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (mutter_ == nullptr) {
            failure = "no connection to the session's bus";
            return;
        }
        try {
            start(gnome);
        } catch (const driver::ScreenTrouble& trouble) {
            failure = trouble.what();
        }
    }
    ~PortalOverMutter() {
        portal_.reset();
        if (mutter_ != nullptr) {
            if (!remoteDesktop_.empty()) {
                GVariant* stopped = g_dbus_connection_call_sync(
                    mutter_, "org.gnome.Mutter.RemoteDesktop", remoteDesktop_.c_str(),
                    "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr, nullptr,
                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                if (stopped != nullptr) {
                    g_variant_unref(stopped);
                }
            }
            g_object_unref(mutter_);
        }
    }
    PortalOverMutter(const PortalOverMutter&) = delete;
    PortalOverMutter& operator=(const PortalOverMutter&) = delete;

    // Why it could not stand in; empty when it does.
    std::string failure;
    driver::FakePortal::Seen seen() { return portal_->seen(); }
    void refuse(bool no) { portal_->refuse = no; }

  private:
    GVariant* call(const char* service, const std::string& path, const char* interface,
                   const char* method, GVariant* parameters, const char* replyType) {
        return driver::callOrRefuse(mutter_, service, path, interface, method, parameters,
                                    replyType, 5000, std::string("mutter refused ") + method);
    }
    static std::string pathIn(GVariant* reply) {
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        std::string found = path;
        g_variant_unref(reply);
        return found;
    }

    void start(const test::GnomeSession& gnome) {
        constexpr char kRemote[] = "org.gnome.Mutter.RemoteDesktop";
        constexpr char kCast[] = "org.gnome.Mutter.ScreenCast";
        remoteDesktop_ = pathIn(call(kRemote, "/org/gnome/Mutter/RemoteDesktop", kRemote,
                                     "CreateSession", nullptr, "(o)"));
        GVariant* id = call(
            kRemote, remoteDesktop_, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.gnome.Mutter.RemoteDesktop.Session", "SessionId"), "(v)");
        GVariant* boxed = nullptr;
        g_variant_get(id, "(v)", &boxed);
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "remote-desktop-session-id", boxed);
        g_variant_unref(boxed);
        g_variant_unref(id);
        const std::string cast =
            pathIn(call(kCast, "/org/gnome/Mutter/ScreenCast", kCast, "CreateSession",
                        g_variant_new("(a{sv})", &properties), "(o)"));
        // The whole primary monitor, without the cursor, as the person would share it.
        GVariantBuilder streamProperties;
        g_variant_builder_init(&streamProperties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&streamProperties, "{sv}", "cursor-mode", g_variant_new_uint32(0));
        stream_ = pathIn(call(kCast, cast, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                              g_variant_new("(sa{sv})", "", &streamProperties), "(o)"));
        std::optional<std::uint32_t> node;
        driver::awaitSignal(
            mutter_, kCast, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", stream_,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer data) {
                guint32 added = 0;
                g_variant_get(parameters, "(u)", &added);
                *static_cast<std::optional<std::uint32_t>*>(data) = added;
            },
            &node,
            [&] {
                g_variant_unref(call(kRemote, remoteDesktop_,
                                     "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr,
                                     nullptr));
            },
            [&] { return node.has_value(); }, std::chrono::seconds(10));
        if (!node) {
            throw driver::ScreenTrouble("mutter announced no stream of the monitor");
        }
        // A new keyboard's first key is lost while the app takes its key map: a Shift tap first.
        for (const gboolean down : {gboolean{TRUE}, gboolean{FALSE}}) {
            g_variant_unref(call(kRemote, remoteDesktop_, "org.gnome.Mutter.RemoteDesktop.Session",
                                 "NotifyKeyboardKeysym", g_variant_new("(ub)", 0xffe1u, down),
                                 nullptr));
        }
        GVariant* address =
            call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)");
        const gchar* accessibility = nullptr;
        g_variant_get(address, "(&s)", &accessibility);
        const std::string accessibilityBus = accessibility;
        g_variant_unref(address);

        portal_ = std::make_unique<driver::FakePortal>(bus_.address(), accessibilityBus);
        portal_->share(*node, std::filesystem::path(gnome.runtimeDir()) / "pipewire-0", 1440, 900);
        portal_->forward = [this](const std::string& method, GVariant* parameters) {
            relay(method, parameters);
        };
    }

    void relay(const std::string& method, GVariant* parameters) {
        GVariant* sent = nullptr;
        if (method == "NotifyPointerMotionAbsolute") {
            guint32 node = 0;
            double x = 0, y = 0;
            g_variant_get(parameters, "(&o@a{sv}udd)", nullptr, nullptr, &node, &x, &y);
            sent = g_variant_new("(sdd)", stream_.c_str(), x, y);
        } else if (method == "NotifyPointerButton" || method == "NotifyKeyboardKeysym") {
            gint32 code = 0;
            guint32 state = 0;
            g_variant_get(parameters, "(&o@a{sv}iu)", nullptr, nullptr, &code, &state);
            sent =
                method == "NotifyPointerButton"
                    ? g_variant_new("(ib)", code, state != 0 ? TRUE : FALSE)
                    : g_variant_new("(ub)", static_cast<guint32>(code), state != 0 ? TRUE : FALSE);
        } else {
            return;
        }
        GVariant* reply = g_dbus_connection_call_sync(
            mutter_, "org.gnome.Mutter.RemoteDesktop", remoteDesktop_.c_str(),
            "org.gnome.Mutter.RemoteDesktop.Session", method.c_str(), sent, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
    }

    GDBusConnection* mutter_ = nullptr;
    std::string remoteDesktop_;
    std::string stream_;
    test::PrivateBus bus_;
    std::unique_ptr<driver::FakePortal> portal_;
};

// GNOME Shell on Wayland: the form as a native Wayland window, reached through mutter; as an X11
// window on XWayland (GDK_BACKEND=x11), reached through XTest and XShm; and as a native window
// reached through the desktop portal, as on KDE (the portal stood in for in front of mutter). One
// session serves all three.
enum class GnomeWay { mutter, xwayland, portal };

class NativeFormOnGnome : public NativeForm, public ::testing::WithParamInterface<GnomeWay> {
  protected:
    static void SetUpTestSuite() {
        if (!test::GnomeSession::missing()) {
            gnome_ = new test::GnomeSession();
        }
    }
    static void TearDownTestSuite() {
        delete gnome_;
        gnome_ = nullptr;
    }
    void SetUp() override {
        if (auto missing = test::GnomeSession::missing()) {
            GTEST_SKIP() << *missing;
        }
        const std::string_view name =
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
        if (GetParam() != GnomeWay::portal && name.starts_with("ARefusedPortal")) {
            GTEST_SKIP() << "only the portal asks";
        }
        if (GetParam() != GnomeWay::mutter &&
            (name.starts_with("ADialogOpened") || name.starts_with("AQtWindow") ||
             name.starts_with("APageInFront"))) {
            GTEST_SKIP() << "another app's window, reached once: natively, through mutter";
        }
        ASSERT_TRUE(gnome_->started()) << gnome_->failure();
        use_ = std::make_unique<test::GnomeSession::Use>(*gnome_);
        if (GetParam() == GnomeWay::xwayland) {
            setenv("GDK_BACKEND", "x11", 1);  // the driver starts the form with its own
        }
        if (GetParam() == GnomeWay::portal) {
            portal_ = std::make_unique<PortalOverMutter>(*gnome_);
            ASSERT_EQ(portal_->failure, "");
            // The person says no from the first look on.
            portal_->refuse(name.starts_with("ARefusedPortal"));
        }
        NativeForm::SetUp();
    }
    void TearDown() override {
        NativeForm::TearDown();
        unsetenv("GDK_BACKEND");
        portal_.reset();
        use_.reset();
    }
    bool wayland() const override { return true; }
    bool native() const override { return GetParam() != GnomeWay::xwayland; }
    std::string desktopName() const override {
        switch (GetParam()) {
            case GnomeWay::mutter:
                return "gnome";
            case GnomeWay::xwayland:
                return "xwayland";
            case GnomeWay::portal:
                break;
        }
        return "portal";
    }

    static test::GnomeSession* gnome_;
    std::unique_ptr<test::GnomeSession::Use> use_;
    std::unique_ptr<PortalOverMutter> portal_;
};
test::GnomeSession* NativeFormOnGnome::gnome_ = nullptr;

INSTANTIATE_TEST_SUITE_P(Ways, NativeFormOnGnome,
                         ::testing::Values(GnomeWay::mutter, GnomeWay::xwayland, GnomeWay::portal),
                         [](const ::testing::TestParamInfo<GnomeWay>& info) {
                             switch (info.param) {
                                 case GnomeWay::mutter:
                                     return std::string("Wayland");
                                 case GnomeWay::xwayland:
                                     return std::string("XWayland");
                                 case GnomeWay::portal:
                                     break;
                             }
                             return std::string("Portal");
                         });

TEST_F(NativeFormOnX11, ListedReadPressedTypedAndPictured) {
    listedReadPressedTypedAndPictured();
}

TEST_F(NativeFormOnX11, PointerClickLandsOrSaysWhyNot) {
    pointerClickLandsOrSaysWhyNot();
}

TEST_F(NativeFormOnX11, APageInFrontShowsAlone) {
    aPageInFrontShowsAlone();
}

TEST_P(NativeFormOnGnome, ListedReadPressedTypedAndPictured) {
    listedReadPressedTypedAndPictured();
    if (GetParam() == GnomeWay::portal) {
        // Through the portal, asked once: the picture from its screen, the shortcut as its keys.
        const driver::FakePortal::Seen seen = portal_->seen();
        EXPECT_EQ(seen.starts, 1);
        EXPECT_EQ(seen.screenSessions.size(), 1u);
        EXPECT_FALSE(seen.keys.empty());
    }
}

// A refused dialog is said where the picture would be, and asked no more by looks; a click, which
// the person asked for, asks again and fails with the same sentence, and nothing is clicked.
TEST_P(NativeFormOnGnome, ARefusedPortalIsSaid) {
    const std::string allow =
        "Allow Tovin to control the screen in the dialog your desktop shows, then try again.";
    const DriverReply state = call("get_window_state", {{"pid", pid_}, {"max_elements", 600}});
    ASSERT_FALSE(state.isError) << state.text;
    EXPECT_TRUE(state.images.empty());
    EXPECT_EQ(state.object().value("picture_unavailable", ""), allow);
    EXPECT_EQ(portal_->seen().starts, 1);  // the first look asked; this one did not
    const DriverReply clicked =
        call("click", {{"pid", pid_}, {"element_token", token("Star", "label")}});
    EXPECT_TRUE(clicked.isError);
    EXPECT_EQ(clicked.text, allow);
    EXPECT_EQ(portal_->seen().starts, 2);
    EXPECT_FALSE(look().byLabel.contains("Starred"));
}

// A GTK 3 dialog opened through accessibility (no input opened it) is the window in front: the
// look reads it though the toolkit still calls the window under it active, and keys reach it.
TEST_P(NativeFormOnGnome, ADialogOpenedWithoutInputIsTheWindowInFront) {
    const std::int64_t notes = launchAnother(
        "fixture-notes", "/usr/bin/python3 " TOVIN_DRIVER_FIXTURES "/fixture_notes.py");
    ASSERT_GT(notes, 0);
    const auto outline = [&] {
        return call("get_window_state", {{"pid", notes}, {"max_elements", 400}});
    };
    const auto until = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        DriverReply state = outline();
        while (state.text.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            state = outline();
        }
        return state;
    };
    ASSERT_NE(until("push button (Open…)").text.find("(Fixture Notes)"), std::string::npos);
    // Its window in front and active, as a person's keys leave it.
    const DriverReply keys = call("hotkey", {{"pid", notes}, {"keys", {"ctrl", "n"}}});
    ASSERT_FALSE(keys.isError) << keys.text;
    const DriverReply main = until("Hotkey new");
    ASSERT_NE(main.text.find("Hotkey new"), std::string::npos) << main.text;
    const DriverReply chosen = call("invoke_menu", {{"pid", notes}, {"path", {"File", "Find…"}}});
    ASSERT_FALSE(chosen.isError) << chosen.text;
    const DriverReply dialog = until("(Find Notes)");
    EXPECT_NE(dialog.text.find("(Find Notes)"), std::string::npos) << dialog.text;
    EXPECT_EQ(dialog.text.find("(Fixture Notes)"), std::string::npos) << dialog.text;

    const DriverReply escaped = call("press_key", {{"pid", notes}, {"key", "escape"}});
    EXPECT_FALSE(escaped.isError) << escaped.text;
    const DriverReply back = until("(Fixture Notes)");
    EXPECT_NE(back.text.find("(Fixture Notes)"), std::string::npos) << back.text;
    EXPECT_EQ(back.text.find("(Find Notes)"), std::string::npos) << back.text;
}

// A Qt window on Wayland draws its own title bar around what its frame measures, names its
// actions capitalised ("Press") and shows a press only as the button comes up: pressed, given
// keys and typed into all the same, each seen done by the next look.
TEST_P(NativeFormOnGnome, AQtWindowIsPressedAndTypedInto) {
    const std::int64_t qt = launchAnother(
        "fixture-qt",
        "env QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 " TOVIN_FIXTURE_APP);
    ASSERT_GT(qt, 0);
    std::map<std::string, std::string> tokens;
    const auto look = [&] {
        const DriverReply state = call("get_window_state", {{"pid", qt}, {"max_elements", 200}});
        for (const auto& element : state.object().value("elements", Json::array())) {
            tokens[element.value("label", "")] = element.value("element_token", "");
        }
        return state.text;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (look().find("table cell (B2)") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no accessible tree";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const DriverReply pressed = call("click", {{"pid", qt}, {"element_token", tokens["Save"]}});
    EXPECT_EQ(pressed.text, "Pressed.");
    EXPECT_NE(look().find("label (Saved)"), std::string::npos);
    const DriverReply keys = call("hotkey", {{"pid", qt}, {"keys", {"ctrl", "a"}}});
    EXPECT_FALSE(keys.isError) << keys.text;
    const DriverReply typed =
        call("type_text", {{"pid", qt}, {"element_token", tokens["B2"]}, {"text", "Hello"}});
    EXPECT_FALSE(typed.isError) << typed.text;
    EXPECT_NE(look().find("table cell (Hello)"), std::string::npos);
}

TEST_P(NativeFormOnGnome, APageInFrontShowsAlone) {
    aPageInFrontShowsAlone();
}

TEST_P(NativeFormOnGnome, PointerClickLandsOrSaysWhyNot) {
    pointerClickLandsOrSaysWhyNot();
    if (GetParam() == GnomeWay::portal) {
        const driver::FakePortal::Seen seen = portal_->seen();
        EXPECT_FALSE(seen.motions.empty());
        EXPECT_FALSE(seen.buttons.empty());
    }
}

}  // namespace
}  // namespace tovin
