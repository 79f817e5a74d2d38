#pragma once

#include <cstdint>
#include <vector>

namespace tovin {

// How audio samples are laid out: 16-bit signed samples, interleaved by channel.
struct AudioFormat {
    double sampleRate = 16000;
    int channels = 1;

    bool operator==(const AudioFormat&) const = default;
};

// A piece of captured or read audio.
struct AudioBuffer {
    AudioFormat format;
    std::vector<std::int16_t> samples;

    std::size_t frameLength() const {
        return format.channels > 0 ? samples.size() / static_cast<std::size_t>(format.channels) : 0;
    }
    bool operator==(const AudioBuffer&) const = default;
};

}  // namespace tovin
