#pragma once

// What the readers' scale cases share: the sizes they run at, and the peak of the process's
// resident memory while one call runs, measured by resetting the kernel's high-water mark first.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tovin::scale {

// The sizes a case runs at, smallest first: all of them, or only the smallest in the tests' short
// run (TOVIN_SCALE_SHORT set), where a case only has to finish. Given to a case's Apply.
template <std::int64_t... Sizes>
void sizes(benchmark::internal::Benchmark* benchmark) {
    static const bool shortRun = std::getenv("TOVIN_SCALE_SHORT") != nullptr;
    for (const std::int64_t size : {Sizes...}) {
        benchmark->Arg(size);
        if (shortRun) {
            break;
        }
    }
    benchmark->Unit(benchmark::kMillisecond);
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline std::size_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoull(line.substr(field.size() + 1)) * 1024;
        }
    }
    return 0;
}

// How far resident memory rose above where it stood while `work` ran.
template <class Work>
std::size_t peakRise(Work&& work) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again from now
    const std::size_t before = statusBytes("VmRSS");
    work();
    const std::size_t peak = statusBytes("VmHWM");
    return peak > before ? peak - before : 0;
}

}  // namespace tovin::scale
