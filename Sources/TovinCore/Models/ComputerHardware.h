#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/System/Processor.h"

namespace tovin {

// The computer the local models run on, as the fit rules weigh it: the processor's name, the
// memory, how fast the engine can read a model's weights, the memory a model may use and the
// physical cores. A plain value; `current()` is read once per process from what Linux says
// (/proc/cpuinfo, /sys, udev's record of the memory modules), with a short measurement of memory
// copies where the modules' speed is not given (kept in the cache folder with the load it was taken
// at, and taken again at a later start that is quieter, so a figure read while other programs
// held the machine does not stand for it for good); everything else is pure.
//
// Tovin's engine runs on the processor (it is built without graphics back ends), so no graphics
// card counts: the memory a model may use is a share of the main memory.
struct ComputerHardware {
    std::string chip;         // the processor's own name ("Intel(R) Core(TM) i7-8700 CPU")
    std::int64_t memory = 0;  // GB
    // GB/s at which the engine reads a model's weights here: the memory's bandwidth, or less
    // where the cores the engine runs on cannot keep up with it.
    double bandwidth = 0;
    double gpuMemory = 0;    // GB a model may use
    std::int64_t cores = 1;  // physical cores

    // A dual-channel DDR4-3200 computer read at three quarters of its peak: the bandwidth of a
    // computer about which nothing more is known.
    static constexpr double typicalBandwidth = 38.4;

    // An absent bandwidth is `typicalBandwidth`; an absent gpuMemory is gpuShare(memory).
    ComputerHardware(std::string chip, std::int64_t memory,
                     std::optional<double> bandwidth = std::nullopt,
                     std::optional<double> gpuMemory = std::nullopt);

    // What Linux says about a computer, and what was measured where it says too little.
    struct Reading {
        host::Processor processor;
        std::int64_t memory = 0;  // GB
        std::optional<host::MemoryModules> modules;
        std::optional<double> copied;  // GB/s of memory copies measured (measureCopyBandwidth)
        // The copies were measured while other programs kept the machine busy, or at a load
        // not recorded: a figure that may be well below what the memory gives.
        bool copiedBusy = false;
    };
    // The computer a reading describes: its bandwidth is the smaller of what its memory gives
    // (the modules' peak at three quarters; else the copies measured; else `typicalBandwidth`)
    // and what the engine's threads on its cores read (`processorRate`). Copies measured busy
    // count only where they are above `typicalBandwidth`: a model reads "Slow on this computer"
    // by a figure taken quiet, never by one the other programs pulled down.
    static ComputerHardware from(const Reading& reading);

    // The load of other programs, as the 1-minute load average per online processor, at or under
    // which a measurement of the memory stands for the machine.
    static constexpr double quietLoad = 0.25;
    // How a start reads the machine's state and measures its memory; the real ones by default,
    // fakes in tests (so no test measures or depends on the machine's load).
    struct Probe {
        std::function<std::optional<double>()> load;    // the load now, per processor
        std::function<std::optional<double>()> copies;  // GB/s measured now
        static Probe real();
    };
    // Copies measured before (from the cache folder) and the load they were taken at; none
    // recorded reads as busy.
    struct Copies {
        double rate = 0;
        std::optional<double> load;
        bool quiet() const { return load && *load <= quietLoad; }
    };
    // The copies recorded for this processor and memory, if any.
    static std::optional<Copies> storedCopies(const host::Processor& processor,
                                              std::int64_t memory);
    // One start's reading of the copies: the recorded figure where it was taken quiet or where
    // the machine is no quieter now; else measured now and kept (the best of both, with the
    // load of now), so a busy first start is corrected by the first quiet one.
    static std::optional<Copies> startCopies(const host::Processor& processor, std::int64_t memory,
                                             const Probe& probe);
    // The computer `machine` describes, with its copies as `startCopies` reads them where its
    // modules give no speed.
    static ComputerHardware measure(Reading machine, const Probe& probe);
    // GB/s the modules move at their peak: speed × width, the width held to two 64-bit channels
    // except on server processors, which have more; none for modules without a speed.
    static std::optional<double> modulesPeak(const host::MemoryModules& modules,
                                             std::string_view processor);
    // GB/s of weights `threads` cores of this design can work through while a model writes, by
    // the widest vector instructions they have (AMX or AVX-512, AVX2, SSE; SVE or int8 matrix,
    // dot product, NEON).
    static double processorRate(const host::Processor& processor, std::int64_t threads);
    // The engine's threads on `cores` physical cores: all but one, which is left to the desktop;
    // at least one.
    static std::int64_t engineThreads(std::int64_t cores);

    // This computer, read on first use (thread-safe; the first use may take a few hundred
    // milliseconds to measure the memory).
    static const ComputerHardware& current();
    // This computer as far as it is known without measuring: current() once it has been read in
    // this process, else the same reading with the memory's speed as measured at an earlier start
    // (or typical, where it never was). Quick; for what a start needs before its first window.
    static ComputerHardware known();

    // What a model may take: gpuMemory − 0.5.
    double assistantBudget() const;
    // One line for the about page and the models' footer: the processor's name without its
    // marks, clock and core count, then the memory ("Intel Core i7-8700 · 16 GB").
    std::string summary() const;
    // The processor's name as `summary` writes it ("AMD Ryzen 7 5800X").
    static std::string shortName(std::string_view chip);

    // The share of `memory` a model may use: 78 % from 24 GB up, else 67 %.
    static double gpuShare(std::int64_t memory);

    friend bool operator==(const ComputerHardware&, const ComputerHardware&) = default;
};

}  // namespace tovin
