#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tovin {

// How busy this computer is, as the "This computer" section shows it, and the readings it is made
// of. The readings look at the kernel's files under a root folder ("/" for this computer; tests
// give a folder of fixture files):
//   proc/meminfo                             memory in use = MemTotal − MemAvailable
//   proc/stat                                the "cpu" line's ticks
//   sys/class/drm/card<N>/device/gpu_busy_percent   the graphics processor's load
//
// A plain value; the readings keep no state, never throw and may run on any thread.
struct ComputerUsage {
    // Processor ticks summed over every processor since start-up: `busy` counts user, nice,
    // system, irq, softirq and steal time, `total` those and idle and iowait time.
    struct Ticks {
        std::uint64_t busy = 0;
        std::uint64_t total = 0;
        friend bool operator==(const Ticks&, const Ticks&) = default;
    };
    struct Memory {
        std::uint64_t used = 0;
        std::uint64_t total = 0;
        friend bool operator==(const Memory&, const Memory&) = default;
    };

    std::uint64_t memoryUsed = 0;   // bytes in use
    std::uint64_t memoryTotal = 0;  // bytes the kernel manages
    // The graphics processor's load, 0 to 1; none when no card tells it.
    std::optional<double> graphics;
    // The share of processor time that was busy since the previous sample; none when there is
    // none to compare with.
    std::optional<double> processor;
    // Bytes held by Tovin's own engine server and its children; none while it does not run.
    std::optional<std::uint64_t> assistant;

    friend bool operator==(const ComputerUsage&, const ComputerUsage&) = default;

    // In use and in all; in use is 0 when the report lacks either figure, all is 0 when it lacks
    // MemTotal.
    static Memory readMemory(const std::filesystem::path& root = "/");
    // None when the "cpu" line cannot be read.
    static std::optional<Ticks> readTicks(const std::filesystem::path& root = "/");
    // gpu_busy_percent ÷ 100, at most 1, of the first card (in number order) that has the file;
    // none when no card has it.
    static std::optional<double> readGraphics(const std::filesystem::path& root = "/");
    // (busy now − busy then) ÷ (total now − total then); none when either sample is missing,
    // the total did not grow or the busy count went back (a counter that wrapped).
    static std::optional<double> processorShare(const std::optional<Ticks>& from,
                                                const std::optional<Ticks>& to);
};

}  // namespace tovin
