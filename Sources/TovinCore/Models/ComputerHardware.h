#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

// The computer the local models run on, as the fit rules weigh it: the processor's name, the
// memory, the memory bandwidth and the memory a model may use. A plain value; `current()` is
// measured once per process (from /proc/cpuinfo and sysconf; Linux has no graphics working-set
// figure, so the model's share is taken from the memory), everything else is pure.
struct ComputerHardware {
    std::string chip;         // the processor's name ("Apple M3 Pro")
    std::int64_t memory = 0;  // GB
    double bandwidth = 0;     // GB/s
    double gpuMemory = 0;     // GB a model may use

    // An absent bandwidth is bandwidthOf(chip); an absent gpuMemory is gpuShare(memory).
    ComputerHardware(std::string chip, std::int64_t memory,
                     std::optional<double> bandwidth = std::nullopt,
                     std::optional<double> gpuMemory = std::nullopt);

    // This computer, measured on first use (thread-safe).
    static const ComputerHardware& current();

    // What a model may take: gpuMemory − 0.5.
    double assistantBudget() const;
    // One line for the about page: "M3 Pro · 36 GB".
    std::string summary() const;

    // GB/s by the chip's generation ("M3") and kind (plain, Pro, Max, Ultra); an unknown
    // generation reads as the newest row, a name without one as generation 1.
    static double bandwidthOf(std::string_view chip);
    // The share of `memory` a model may use: 78 % from 24 GB up, else 67 %.
    static double gpuShare(std::int64_t memory);
    // The system's figure for the graphics working set in GB; none on Linux.
    static std::optional<double> gpuWorkingSet();

    friend bool operator==(const ComputerHardware&, const ComputerHardware&) = default;
};

}  // namespace tovin
