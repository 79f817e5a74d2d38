#include "Screen/PortalScreen.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FakePortal.h"
#include "Screen/PipeWireFrames.h"
#include "Screen/WindowArea.h"
#include "Support/TempDir.h"
#include "TovinApp/Shell/PrivateBus.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin::driver {
namespace {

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

// The person is asked once: the portal's restore token is kept in a private file and sent with
// the next session, which then needs no dialog; a refusal is said in a sentence a person can act
// on, and keys go to the granted session.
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

// A PipeWire daemon and its session manager of the test's own, in a runtime folder of their own,
// as a desktop runs them for its screen's streams; ended with the object.
class PortalPipeWire {
  public:
    explicit PortalPipeWire(const std::string& busAddress) {
        ChildProcess::Environment environment{{"XDG_RUNTIME_DIR", (home_ / "run").string()},
                                              {"XDG_STATE_HOME", (home_ / "state").string()},
                                              {"XDG_CONFIG_HOME", (home_ / "config").string()},
                                              {"DBUS_SESSION_BUS_ADDRESS", busAddress}};
        std::filesystem::create_directories(home_ / "run");
        std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
        for (const char* program : {"pipewire", "wireplumber"}) {
            ChildProcess::Options options;
            options.executable = program;
            options.environmentMode = ChildProcess::EnvironmentMode::merged;
            options.environment = environment;
            options.output = ChildProcess::Stream::file(home_ / (std::string(program) + ".log"));
            options.errorToOutput = true;
            programs_.push_back(std::make_unique<ChildProcess>(std::move(options)));
            if (programs_.size() == 1) {
                // The session manager connects to the daemon's socket once it is there.
                for (int i = 0; i < 100 && !std::filesystem::exists(socket()); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
        }
    }
    std::filesystem::path socket() const { return home_ / "run" / "pipewire-0"; }
    std::string log() const {
        std::ifstream in(home_ / "wireplumber.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    test::TempDir home_;
    std::vector<std::unique_ptr<ChildProcess>> programs_;
};

// A monitor's picture as a PipeWire video source on that daemon, sent again and again as a
// compositor sends its frames: BGRx, as the compositors send theirs, from an RGBA picture.
class FakeScreenStream {
  public:
    FakeScreenStream(const std::filesystem::path& socket, ScreenFrame picture)
        : picture_(std::move(picture)) {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("fake-screen", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        pw_thread_loop_lock(loop_);
        const int remote = fakePortalConnect(socket);
        core_ = remote >= 0 ? pw_context_connect_fd(context_, remote, nullptr, 0) : nullptr;
        if (core_ != nullptr) {
            stream_ = pw_stream_new(core_, "fake-screen",
                                    pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source",
                                                      PW_KEY_MEDIA_TYPE, "Video", nullptr));
            events_.version = PW_VERSION_STREAM_EVENTS;
            events_.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
                static_cast<FakeScreenStream*>(data)->formatChosen(id, param);
            };
            events_.process = [](void* data) { static_cast<FakeScreenStream*>(data)->send(); };
            // The stream leaves a buffer's memory to its maker: shared memory, as a compositor's.
            events_.add_buffer = [](void* data, pw_buffer* buffer) {
                static_cast<FakeScreenStream*>(data)->share(buffer->buffer->datas[0]);
            };
            events_.remove_buffer = [](void*, pw_buffer* buffer) {
                spa_data& plane = buffer->buffer->datas[0];
                if (plane.data != nullptr) {
                    ::munmap(plane.data, plane.maxsize);
                }
                if (plane.fd >= 0) {
                    ::close(static_cast<int>(plane.fd));
                }
            };
            events_.state_changed = [](void* data, pw_stream_state, pw_stream_state, const char*) {
                pw_thread_loop_signal(static_cast<FakeScreenStream*>(data)->loop_, false);
            };
            pw_stream_add_listener(stream_, &hook_, &events_, this);
            std::uint8_t buffer[512];
            spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
            spa_rectangle size{static_cast<std::uint32_t>(picture_.width),
                               static_cast<std::uint32_t>(picture_.height)};
            spa_fraction rate{30, 1};
            const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
                SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
            pw_stream_connect(
                stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS),
                &format, 1);
            // A compositor's stream drives itself: a frame every 30 ms while one is watched.
            timer_ = pw_loop_add_timer(
                pw_thread_loop_get_loop(loop_),
                [](void* data, std::uint64_t) {
                    auto& self = *static_cast<FakeScreenStream*>(data);
                    if (pw_stream_get_state(self.stream_, nullptr) == PW_STREAM_STATE_STREAMING) {
                        pw_stream_trigger_process(self.stream_);
                    }
                },
                this);
            timespec every{0, 30'000'000};
            pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &every, &every, false);
        }
        pw_thread_loop_unlock(loop_);
    }
    ~FakeScreenStream() {
        pw_thread_loop_lock(loop_);
        if (timer_ != nullptr) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), timer_);
        }
        if (stream_ != nullptr) {
            spa_hook_remove(&hook_);
            pw_stream_destroy(stream_);
        }
        if (core_ != nullptr) {
            pw_core_disconnect(core_);
        }
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }
    FakeScreenStream(const FakeScreenStream&) = delete;
    FakeScreenStream& operator=(const FakeScreenStream&) = delete;

    // The stream's node once the daemon has made it; none when it did not in time.
    std::optional<std::uint32_t> node() {
        pw_thread_loop_lock(loop_);
        std::optional<std::uint32_t> found;
        for (int i = 0; i < 50 && stream_ != nullptr; ++i) {
            if (const std::uint32_t id = pw_stream_get_node_id(stream_); id != SPA_ID_INVALID) {
                found = id;
                break;
            }
            pw_thread_loop_timed_wait(loop_, 1);
        }
        pw_thread_loop_unlock(loop_);
        return found;
    }

  private:
    void formatChosen(std::uint32_t id, const spa_pod* param) {
        if (param == nullptr || id != SPA_PARAM_Format) {
            return;
        }
        const int stride = picture_.width * 4;
        std::uint8_t buffer[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * picture_.height), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)))};
        pw_stream_update_params(stream_, params, 1);
    }

    void share(spa_data& plane) {
        const auto size = static_cast<std::uint32_t>(picture_.width * 4 * picture_.height);
        const int fd = ::memfd_create("fake-screen", MFD_CLOEXEC);
        plane.type = SPA_DATA_MemFd;
        plane.flags = SPA_DATA_FLAG_READWRITE;
        plane.fd = fd;
        plane.mapoffset = 0;
        plane.maxsize = size;
        plane.data = nullptr;
        if (fd >= 0 && ::ftruncate(fd, size) == 0) {
            void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            plane.data = mapped == MAP_FAILED ? nullptr : mapped;
        }
    }

    void send() {
        pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
        if (buffer == nullptr) {
            return;
        }
        spa_data& plane = buffer->buffer->datas[0];
        const int stride = picture_.width * 4;
        if (plane.data != nullptr &&
            plane.maxsize >=
                static_cast<std::uint32_t>(stride) * static_cast<std::uint32_t>(picture_.height)) {
            auto* out = static_cast<std::uint8_t*>(plane.data);
            const std::uint8_t* in = picture_.rgba.data();
            for (std::size_t i = 0; i < picture_.rgba.size(); i += 4) {
                out[i] = in[i + 2];
                out[i + 1] = in[i + 1];
                out[i + 2] = in[i];
                out[i + 3] = 0;  // BGRx: what is here means nothing
            }
            plane.chunk->offset = 0;
            plane.chunk->stride = stride;
            plane.chunk->size = static_cast<std::uint32_t>(stride * picture_.height);
        }
        pw_stream_queue_buffer(stream_, buffer);
    }

    ScreenFrame picture_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_stream_events events_{};
    spa_hook hook_{};
    spa_source* timer_ = nullptr;
};

// A desktop at 200 %: 320 × 200 pixels for 160 × 100 points, a soft wallpaper, and one window of
// 60 × 40 points at pixel (150, 60), light grey with a red mark 20 pixels in.
ScreenFrame portalDesktop() {
    ScreenFrame frame;
    frame.width = 320;
    frame.height = 200;
    frame.rgba.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            std::uint8_t* pixel =
                frame.rgba.data() + (static_cast<std::size_t>(y) * frame.width + x) * 4;
            const bool window = x >= 150 && x < 270 && y >= 60 && y < 140;
            const bool mark = x >= 170 && x < 180 && y >= 80 && y < 90;
            pixel[0] = mark ? 230 : window ? 236 : static_cast<std::uint8_t>(40 + x / 8);
            pixel[1] = mark ? 20 : window ? 236 : static_cast<std::uint8_t>(90 + y / 8);
            pixel[2] = mark ? 20 : window ? 236 : 150;
            pixel[3] = 255;
        }
    }
    return frame;
}

// The monitor the person shares, on the same session as the keys: its picture arrives through
// the portal's PipeWire connection as it was sent, the window is found in it, and a click placed
// on the picture reaches the portal in the stream's own coordinates, with the left button. A
// refused dialog gives no picture and says why.
TEST(PortalScreen, APictureOfTheSharedScreenAndAClickWhereItWasSent) {
    for (const char* program : {"pipewire", "wireplumber"}) {
        gchar* found = g_find_program_in_path(program);
        if (found == nullptr) {
            GTEST_SKIP() << program << " is not installed (scripts/setup.sh installs it)";
        }
        g_free(found);
    }
    const PortalBusVariable variable;
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    PortalPipeWire pipeWire(bus.address());
    ASSERT_TRUE(std::filesystem::exists(pipeWire.socket())) << pipeWire.log();
    FakeScreenStream screen(pipeWire.socket(), portalDesktop());
    const auto node = screen.node();
    ASSERT_TRUE(node.has_value()) << pipeWire.log();
    FakePortal portal(bus.address());
    portal.share(*node, pipeWire.socket(), 160, 100);
    test::TempDir data;
    const auto tokenFile = data.path() / "portal-restore-token";

    portal.refuse = true;
    {
        PortalScreen refused(tokenFile, std::chrono::seconds(5), bus.address());
        try {
            refused.frame();
            ADD_FAILURE() << "a refused session gave a picture";
        } catch (const ScreenTrouble& trouble) {
            EXPECT_STREQ(trouble.what(), PortalScreen::kAllow);
        }
    }
    portal.refuse = false;

    PortalScreen granted(tokenFile, std::chrono::seconds(5), bus.address());
    ScreenFrame picture;
    try {
        picture = granted.frame();
    } catch (const ScreenTrouble& trouble) {
        FAIL() << trouble.what() << "\n" << pipeWire.log();
    }
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 200);
    const auto pixel = [&](int x, int y) {
        const std::uint8_t* p =
            picture.rgba.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(175, 85), (std::vector<int>{230, 20, 20, 255}));     // the red mark
    EXPECT_EQ(pixel(200, 120), (std::vector<int>{236, 236, 236, 255}));  // the window
    EXPECT_EQ(pixel(8, 16), (std::vector<int>{41, 92, 150, 255}));       // the wallpaper
    EXPECT_EQ(granted.scale(), 2.0);
    const auto area = windowOnScreen(picture, static_cast<int>(60 * granted.scale()),
                                     static_cast<int>(40 * granted.scale()));
    EXPECT_EQ(area, (PictureBox{150, 60, 120, 80}));

    // Every picture comes through a connection of its own.
    try {
        EXPECT_EQ(granted.frame().rgba, picture.rgba);
    } catch (const ScreenTrouble& trouble) {
        ADD_FAILURE() << "a second picture: " << trouble.what();
    }

    granted.pointerTo(175, 85);
    granted.press(1, 1);
    const FakePortal::Seen seen = portal.seen();
    ASSERT_EQ(seen.screenSessions.size(), 2u);
    ASSERT_EQ(seen.motions.size(), 1u);
    const auto& [session, streamNode, x, y] = seen.motions[0];
    EXPECT_EQ(session, seen.screenSessions[1]);  // the screen's session is the pointer's
    EXPECT_EQ(streamNode, *node);
    EXPECT_DOUBLE_EQ(x, 87.5);
    EXPECT_DOUBLE_EQ(y, 42.5);
    EXPECT_EQ(seen.buttons, (std::vector<std::pair<int, unsigned>>{{0x110, 1}, {0x110, 0}}));
}

}  // namespace
}  // namespace tovin::driver
