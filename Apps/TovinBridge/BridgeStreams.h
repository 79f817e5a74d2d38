#pragma once

// The two streams the bridge relays, cut into messages as their bytes arrive: frames from the
// browser (a 32-bit length in the machine's byte order, then that many bytes) and lines from the
// app (each ending in a line feed). Header-only and with nothing but the C++ runtime, so the bridge
// program stays free of libraries and its fuzz target reads exactly what it reads. One splitter
// per stream, fed from one thread. Outside the app's namespace: the program carries nothing of it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace bridge {

// A frame of this length or more ends the relay.
inline constexpr std::uint32_t kFrameLimit = 64u * 1024 * 1024;
// An app line of this length or more is dropped.
inline constexpr std::size_t kLineLimit = 1024 * 1024;

// Frames from the browser.
class FrameSplitter {
  public:
    // Calls `onFrame(std::string_view)` for each frame that `chunk` completes, in order. False once
    // a frame announces kFrameLimit bytes or more: the relay must end, and nothing more is read.
    template <class OnFrame>
    bool feed(std::string_view chunk, OnFrame&& onFrame) {
        while (!failed_ && !chunk.empty()) {
            const std::size_t wanted = (inPayload_ ? length_ : sizeof length_) - buffer_.size();
            const std::size_t taken = wanted < chunk.size() ? wanted : chunk.size();
            buffer_.append(chunk.substr(0, taken));
            chunk.remove_prefix(taken);
            if (taken < wanted) {
                break;
            }
            if (!inPayload_) {
                std::memcpy(&length_, buffer_.data(), sizeof length_);
                buffer_.clear();
                if (length_ >= kFrameLimit) {
                    failed_ = true;
                    break;
                }
                inPayload_ = true;
                if (length_ > 0) {
                    continue;
                }
            }
            onFrame(std::string_view(buffer_));
            if (buffer_.capacity() > kKeptCapacity) {
                std::string().swap(buffer_);  // a large frame's room is not kept for the next
            } else {
                buffer_.clear();
            }
            inPayload_ = false;
        }
        return !failed_;
    }

    // Whether the stream stopped inside a frame: at the end of input, that frame is lost.
    bool midFrame() const { return inPayload_ || !buffer_.empty(); }

  private:
    static constexpr std::size_t kKeptCapacity = 1024 * 1024;

    std::string buffer_;  // the length's bytes, then the payload's, so far
    std::uint32_t length_ = 0;
    bool inPayload_ = false;
    bool failed_ = false;
};

// Lines from the app.
class LineSplitter {
  public:
    // Calls `onLine(std::string_view)` for each line that `chunk` completes, without its line
    // feed. Empty lines and lines of kLineLimit bytes or more are passed over; a line too long is
    // never kept whole while the rest of it arrives.
    template <class OnLine>
    void feed(std::string_view chunk, OnLine&& onLine) {
        while (!chunk.empty()) {
            const std::size_t feedAt = chunk.find('\n');
            if (feedAt == std::string_view::npos) {
                if (!discarding_) {
                    pending_.append(chunk);
                    if (pending_.size() >= kLineLimit) {
                        // The line is dropped whatever follows; don't keep growing it.
                        std::string().swap(pending_);
                        discarding_ = true;
                    }
                }
                return;
            }
            if (!discarding_) {
                std::string_view line = chunk.substr(0, feedAt);
                if (!pending_.empty()) {
                    pending_.append(line);
                    line = pending_;
                }
                if (!line.empty() && line.size() < kLineLimit) {
                    onLine(line);
                }
            }
            pending_.clear();
            discarding_ = false;
            chunk.remove_prefix(feedAt + 1);
        }
    }

  private:
    std::string pending_;
    bool discarding_ = false;  // inside a line already too long to send: skip to its line feed
};

}  // namespace bridge
