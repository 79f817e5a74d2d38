#include "Screen/PipeWireFrames.h"

#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/raw-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace tovin::driver {

namespace {

// What the stream's callbacks share with the caller; read and written under the thread loop's
// lock (the callbacks run with it held).
struct FrameCapture {
    pw_thread_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_video_info_raw format{};
    bool formatKnown = false;
    std::optional<ScreenFrame> frame;
    std::string failure;
};

// RGBA from one row of the stream's pixels.
void frameRow(const std::uint8_t* in, std::uint8_t* out, int width, spa_video_format format) {
    const bool bgr = format == SPA_VIDEO_FORMAT_BGRA || format == SPA_VIDEO_FORMAT_BGRx;
    const bool alpha = format == SPA_VIDEO_FORMAT_BGRA || format == SPA_VIDEO_FORMAT_RGBA;
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        out[0] = bgr ? in[2] : in[0];
        out[1] = in[1];
        out[2] = bgr ? in[0] : in[2];
        out[3] = alpha ? in[3] : 255;
    }
}

void frameParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto& capture = *static_cast<FrameCapture*>(data);
    if (param == nullptr || id != SPA_PARAM_Format) {
        return;
    }
    std::uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw ||
        spa_format_video_raw_parse(param, &capture.format) < 0) {
        capture.failure = "The screen stream offered no picture format Tovin reads.";
        pw_thread_loop_signal(capture.loop, false);
        return;
    }
    capture.formatKnown = true;
    // Pictures in memory the driver can map, never GPU buffers; a header that says whether a frame
    // is whole, and the region of the buffer the picture fills.
    std::uint8_t buffer[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[3];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
        SPA_POD_Int(static_cast<int>(sizeof(spa_meta_header)))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size,
        SPA_POD_Int(static_cast<int>(sizeof(spa_meta_region)))));
    pw_stream_update_params(capture.stream, params, 3);
}

void frameProcess(void* data) {
    auto& capture = *static_cast<FrameCapture*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(capture.stream);
    if (buffer == nullptr) {
        return;
    }
    const spa_buffer* spa = buffer->buffer;
    const auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)));
    const bool corrupted =
        header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0;
    if (!capture.frame && capture.formatKnown && !corrupted && spa->n_datas > 0 &&
        spa->datas[0].data != nullptr && spa->datas[0].chunk != nullptr &&
        spa->datas[0].chunk->size > 0) {
        const spa_data& plane = spa->datas[0];
        const auto* base = static_cast<const std::uint8_t*>(plane.data) + plane.chunk->offset;
        int stride = plane.chunk->stride;
        int left = 0, top = 0;
        int width = static_cast<int>(capture.format.size.width);
        int height = static_cast<int>(capture.format.size.height);
        if (stride <= 0) {
            stride = width * 4;
        }
        if (const auto* crop = static_cast<const spa_meta_region*>(
                spa_buffer_find_meta_data(spa, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            crop != nullptr && spa_meta_region_is_valid(crop)) {
            left = std::clamp(crop->region.position.x, 0, width);
            top = std::clamp(crop->region.position.y, 0, height);
            width = std::min(static_cast<int>(crop->region.size.width), width - left);
            height = std::min(static_cast<int>(crop->region.size.height), height - top);
        }
        // The chunk must hold every row read.
        const std::size_t needed = static_cast<std::size_t>(top + height - 1) * stride +
                                   static_cast<std::size_t>(left + width) * 4;
        if (width > 0 && height > 0 && needed <= plane.chunk->size) {
            ScreenFrame frame;
            frame.width = width;
            frame.height = height;
            frame.hasAlpha = capture.format.format == SPA_VIDEO_FORMAT_BGRA ||
                             capture.format.format == SPA_VIDEO_FORMAT_RGBA;
            frame.rgba.resize(static_cast<std::size_t>(width) * height * 4);
            for (int y = 0; y < height; ++y) {
                frameRow(base + static_cast<std::size_t>(top + y) * stride + left * 4,
                         frame.rgba.data() + static_cast<std::size_t>(y) * width * 4, width,
                         capture.format.format);
            }
            capture.frame = std::move(frame);
            pw_thread_loop_signal(capture.loop, false);
        }
    }
    pw_stream_queue_buffer(capture.stream, buffer);
}

void frameStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto& capture = *static_cast<FrameCapture*>(data);
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
        capture.failure = std::string("The screen stream ended") +
                          (error != nullptr ? std::string(": ") + error : std::string()) + ".";
        pw_thread_loop_signal(capture.loop, false);
    }
}

void frameCoreError(void* data, std::uint32_t id, int, int, const char* message) {
    auto& capture = *static_cast<FrameCapture*>(data);
    if (id == PW_ID_CORE) {
        capture.failure = std::string("PipeWire refused the screen stream: ") +
                          (message != nullptr ? message : "no reason given") + ".";
        pw_thread_loop_signal(capture.loop, false);
    }
}

}  // namespace

ScreenFrame pipeWireFrame(std::uint32_t node, int remote, std::chrono::milliseconds timeout) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

    FrameCapture capture;
    capture.loop = pw_thread_loop_new("tovin-frame", nullptr);
    if (capture.loop == nullptr) {
        throw ScreenTrouble("PipeWire could not start.");
    }
    pw_context* context = pw_context_new(pw_thread_loop_get_loop(capture.loop), nullptr, 0);
    if (context == nullptr || pw_thread_loop_start(capture.loop) < 0) {
        if (context != nullptr) {
            pw_context_destroy(context);
        }
        pw_thread_loop_destroy(capture.loop);
        throw ScreenTrouble("PipeWire could not start.");
    }

    pw_stream_events streamEvents{};
    streamEvents.version = PW_VERSION_STREAM_EVENTS;
    streamEvents.state_changed = frameStateChanged;
    streamEvents.param_changed = frameParamChanged;
    streamEvents.process = frameProcess;
    pw_core_events coreEvents{};
    coreEvents.version = PW_VERSION_CORE_EVENTS;
    coreEvents.error = frameCoreError;
    spa_hook streamHook{}, coreHook{};

    pw_thread_loop_lock(capture.loop);
    // The context takes the descriptor it is given: hand it a copy, the caller keeps its own.
    pw_core* core =
        remote >= 0 ? pw_context_connect_fd(context, fcntl(remote, F_DUPFD_CLOEXEC, 3), nullptr, 0)
                    : pw_context_connect(context, nullptr, 0);
    if (core == nullptr) {
        capture.failure = "Tovin can't reach PipeWire, which carries pictures of the screen here.";
    } else {
        pw_core_add_listener(core, &coreHook, &coreEvents, &capture);
        capture.stream =
            pw_stream_new(core, "tovin-picture",
                          pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                            "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    }
    if (capture.stream != nullptr) {
        pw_stream_add_listener(capture.stream, &streamHook, &streamEvents, &capture);
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_rectangle sizeDefault{1280, 720}, sizeMin{1, 1}, sizeMax{16384, 16384};
        spa_fraction rateDefault{30, 1}, rateMin{0, 1}, rateMax{1000, 1};
        const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_BGRA,
                                   SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBA,
                                   SPA_VIDEO_FORMAT_RGBx),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&sizeDefault, &sizeMin, &sizeMax),
            SPA_FORMAT_VIDEO_framerate,
            SPA_POD_CHOICE_RANGE_Fraction(&rateDefault, &rateMin, &rateMax)));
        if (pw_stream_connect(capture.stream, PW_DIRECTION_INPUT, node,
                              static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                           PW_STREAM_FLAG_MAP_BUFFERS),
                              &format, 1) < 0) {
            capture.failure = "The screen stream could not be opened.";
        }
    }
    if (capture.failure.empty()) {
        timespec until{};
        pw_thread_loop_get_time(capture.loop, &until, std::chrono::nanoseconds(timeout).count());
        while (!capture.frame && capture.failure.empty()) {
            if (pw_thread_loop_timed_wait_full(capture.loop, &until) != 0) {
                break;  // timed out
            }
        }
    }
    // Disconnecting below ends the stream: a stream silent until now has sent nothing in time,
    // whatever its state says then. One that never agreed on a format was never linked to the
    // screen's: nothing on the desktop links streams (PipeWire's session manager is missing).
    const std::string failure =
        !capture.failure.empty() || capture.formatKnown
            ? capture.failure
            : "Tovin can’t see or act in this window: the desktop’s screen sharing isn’t running "
              "(PipeWire answers, but its session manager, WirePlumber, doesn’t).";
    if (capture.stream != nullptr) {
        pw_stream_disconnect(capture.stream);
        pw_stream_destroy(capture.stream);
    }
    if (core != nullptr) {
        spa_hook_remove(&coreHook);
        pw_core_disconnect(core);
    }
    pw_thread_loop_unlock(capture.loop);
    pw_thread_loop_stop(capture.loop);
    pw_context_destroy(context);
    pw_thread_loop_destroy(capture.loop);

    if (capture.frame) {
        return std::move(*capture.frame);
    }
    throw ScreenTrouble(failure.empty() ? "The screen stream sent no picture in time." : failure);
}

}  // namespace tovin::driver
