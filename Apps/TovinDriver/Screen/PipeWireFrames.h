#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tovin::driver {

// One picture from a screen-cast stream, as 8-bit RGBA rows. A stream without alpha gives 255
// everywhere; a window stream's alpha shows where the window's own shadow is.
struct ScreenFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4
    bool hasAlpha = false;
};

// A way to the screen that failed: a stream not found, refused or silent, a session the desktop
// would not open. Its text says so to a person.
class ScreenTrouble : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Takes the first whole frame of the PipeWire video stream `node` and disconnects. The stream
// is reached on the session's own PipeWire daemon, or, when `remote` is a descriptor (the one the
// desktop portal hands out for its streams), through it; the descriptor is the caller's, left
// open. Frames come as the compositor sends them (raw BGRA, BGRx, RGBA or RGBx in shared memory);
// a frame marked corrupted or empty (a cursor-only update) is skipped. The PipeWire loop runs on a
// thread of its own for the call's duration only and is stopped before returning. Blocking; safe
// to call from any one thread at a time.
ScreenFrame pipeWireFrame(std::uint32_t node, int remote, std::chrono::milliseconds timeout);

}  // namespace tovin::driver
