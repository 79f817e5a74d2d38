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
#include <thread>
#include <vector>

#include "Support/GnomeSession.h"
#include "Support/ManagedXServer.h"
#include "Support/ProcFile.h"
#include "Support/TempDir.h"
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
            for (const auto& window : listed.value("windows", Json::array())) {
                if (window.value("title", "") == "Fixture Form" &&
                    window.value("is_on_screen", false)) {
                    window_ = window;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    void TearDown() override {
        if (driver_) {
            driver_->close();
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
                  "hidden), so Tovin didn’t click it. Scroll to it first.");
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

    test::TempDir data_;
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

// GNOME Shell on Wayland: the form as a native Wayland window, reached through mutter, and as
// an X11 window on XWayland (GDK_BACKEND=x11), reached through XTest and XShm. One session serves
// both.
class NativeFormOnGnome : public NativeForm, public ::testing::WithParamInterface<bool> {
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
        ASSERT_TRUE(gnome_->started()) << gnome_->failure();
        use_ = std::make_unique<test::GnomeSession::Use>(*gnome_);
        if (GetParam()) {
            setenv("GDK_BACKEND", "x11", 1);  // the driver starts the form with its own
        }
        NativeForm::SetUp();
    }
    void TearDown() override {
        NativeForm::TearDown();
        unsetenv("GDK_BACKEND");
        use_.reset();
    }
    bool wayland() const override { return true; }
    bool native() const override { return !GetParam(); }
    std::string desktopName() const override { return GetParam() ? "xwayland" : "gnome"; }

    static test::GnomeSession* gnome_;
    std::unique_ptr<test::GnomeSession::Use> use_;
};
test::GnomeSession* NativeFormOnGnome::gnome_ = nullptr;

INSTANTIATE_TEST_SUITE_P(Backends, NativeFormOnGnome, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "XWayland" : "Wayland");
                         });

TEST_F(NativeFormOnX11, ListedReadPressedTypedAndPictured) {
    listedReadPressedTypedAndPictured();
}

TEST_F(NativeFormOnX11, PointerClickLandsOrSaysWhyNot) {
    pointerClickLandsOrSaysWhyNot();
}

TEST_P(NativeFormOnGnome, ListedReadPressedTypedAndPictured) {
    listedReadPressedTypedAndPictured();
}

TEST_P(NativeFormOnGnome, PointerClickLandsOrSaysWhyNot) {
    pointerClickLandsOrSaysWhyNot();
}

}  // namespace
}  // namespace tovin
