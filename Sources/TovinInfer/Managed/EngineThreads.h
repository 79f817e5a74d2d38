#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tovin {

// How many threads Tovin's engine runs with: as many as the computer can give it at the moment.
//
// llama.cpp's threads meet after every step of a token and spin there until the last one
// arrives. When another program holds one of their cores, every step waits for the thread that
// is not running, and the engine writes a token in seconds instead of milliseconds (seven threads
// beside a build wrote 0.13 tokens a second where one thread wrote a thousand). So the engine
// gets the physical cores the other programs leave free, less one for the desktop: on a quiet
// computer the physical cores less one, on a busy one a single thread.
//
// What the other programs keep busy is read from the processors' time in /proc/stat, less the
// time the engine's own processes used meanwhile (from their /proc/<pid>/stat), so an engine at
// work never counts as load against itself.
//
// Stateless; every function may be called from any thread, reads the files afresh and never
// throws.
namespace EngineThreads {

// The processors' time, all processors together, in clock ticks.
struct CpuTimes {
    std::uint64_t total = 0;  // every state
    std::uint64_t idle = 0;   // idle, and idle waiting for a disk
    int processors = 0;       // the processors listed ("cpuN" lines): those online
    friend bool operator==(const CpuTimes&, const CpuTimes&) = default;
};

// The first line of /proc/stat (or a file in its form) and the count of processor lines; nothing
// when the file cannot be read or its first line is not the sum of every processor's time.
std::optional<CpuTimes> cpuTimes(const std::filesystem::path& stat = "/proc/stat");

// The clock ticks these processes have run, in user and system mode, all their threads
// together; a process that is gone counts 0.
std::uint64_t processTicks(const std::vector<pid_t>& pids,
                           const std::filesystem::path& proc = "/proc");

// The processors that other programs kept busy between two readings, on average, when the
// engine itself ran `engineTicks` of the ticks between them. 0 for readings that do not follow
// each other.
double othersBusy(const CpuTimes& before, const CpuTimes& after, std::uint64_t engineTicks);

// The threads for `cores` physical cores of `processors` processors when other programs keep
// `busy` processors busy: the physical cores they leave, to the nearest whole core, less one;
// at least 1 and at most `cores` - 1 (the most the engine ever takes).
int fitting(int cores, int processors, double busy);

// The threads a quiet computer of `cores` physical cores gives the engine.
int quiet(int cores);

}  // namespace EngineThreads

}  // namespace tovin
