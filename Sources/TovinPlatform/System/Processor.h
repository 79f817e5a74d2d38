#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// What Linux says about the processor and the memory, for judging how fast a language model can
// run here: the processor's own name, its maker's family and model, its instruction-set flags and
// its physical cores from /proc/cpuinfo (and the topology under /sys), the memory modules' type
// and speed as udev's record of the firmware tables gives them to every user (no dmidecode, which
// needs root), and a short measurement of memory copies for when the record is not there.
//
// The readers of given texts are pure; the readers of this machine read afresh on every call. None
// of them throws. Any thread.
namespace tovin::host {

struct Processor {
    // The processor's own name: "model name" ("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"); on Arm,
    // which has none there, the cores' design from "CPU implementer" and "CPU part"
    // ("Cortex-A76", "Cortex-A55 + Cortex-A76" for mixed cores), else the "Hardware" line. Empty
    // when nothing names it.
    std::string name;
    std::string vendor;  // "vendor_id": "GenuineIntel", "AuthenticAMD"; empty on Arm
    int family = 0;      // "cpu family" (x86)
    int model = 0;       // "model" (x86)
    // The instruction-set extensions: "flags" on x86 ("avx2", "avx512f", "amx_tile"),
    // "Features" on Arm ("asimd", "asimddp", "sve", "i8mm").
    std::set<std::string, std::less<>> flags;
    int logical = 0;  // processors listed
    // Physical cores: distinct ("physical id", "core id") pairs where cpuinfo gives them, else
    // "cpu cores" for each package, else one per processor listed (Arm has no threads per core).
    int cores = 0;

    bool has(std::string_view flag) const { return flags.contains(flag); }
    friend bool operator==(const Processor&, const Processor&) = default;
};

// The processor described by the text of a cpuinfo file.
Processor readProcessor(std::string_view cpuinfo);
// This machine's: /proc/cpuinfo, with the physical cores counted from
// /sys/devices/system/cpu/cpu*/topology when that is there. An unreadable file gives an empty
// description with one core.
Processor currentProcessor();
// Distinct thread-sibling sets of the processors listed under `cpus`; 0 when none can be read.
int physicalCores(const std::filesystem::path& cpus = "/sys/devices/system/cpu");

// The memory modules, as udev's record of the firmware's memory-device table has them.
struct MemoryModules {
    std::string type;  // "DDR4", "LPDDR5", …; empty when not given
    int speed = 0;     // MT/s the modules run at (configured, else rated)
    int modules = 0;   // populated modules
    int width = 0;     // data bits of all of them together
    friend bool operator==(const MemoryModules&, const MemoryModules&) = default;
};
// From the text of udev's record of the firmware's tables ("E:MEMORY_DEVICE_0_TYPE=DDR4" lines);
// nothing when it names no populated module with a speed.
std::optional<MemoryModules> readMemoryModules(std::string_view record);
// From udev's record on this machine, /run/udev/data/+dmi:id (made by systemd's dmi_memory_id,
// readable by every user).
std::optional<MemoryModules> currentMemoryModules(
    const std::filesystem::path& record = "/run/udev/data/+dmi:id");

// GB/s of memory copied (bytes read plus bytes written) by `threads` threads at once, each over
// its own blocks, too large for the processor's caches, for about `duration` after one round to
// fault the pages in: the best of three rounds of a third of it each, so that a moment when the
// machine is busy with other work does not stand for its memory's speed. Holds about 256 MB
// while it runs. Nothing when the memory cannot be had.
std::optional<double> measureCopyBandwidth(int threads, std::chrono::milliseconds duration);

}  // namespace tovin::host
