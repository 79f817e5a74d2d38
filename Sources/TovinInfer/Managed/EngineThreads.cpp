#include "TovinInfer/Managed/EngineThreads.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "TovinPlatform/System/HostInfo.h"

namespace tovin::EngineThreads {

std::optional<CpuTimes> cpuTimes(const std::filesystem::path& stat) {
    std::ifstream in(stat);
    std::string line;
    if (!std::getline(in, line) || !line.starts_with("cpu ")) {
        return std::nullopt;
    }
    // user nice system idle iowait irq softirq steal; the guests' time is already in user's.
    std::istringstream fields(line.substr(4));
    std::uint64_t values[8] = {};
    int read = 0;
    while (read < 8 && fields >> values[read]) {
        ++read;
    }
    if (read < 4) {
        return std::nullopt;
    }
    CpuTimes times;
    for (int i = 0; i < read; ++i) {
        times.total += values[i];
    }
    times.idle = values[3] + (read > 4 ? values[4] : 0);
    while (std::getline(in, line)) {
        if (line.size() > 3 && line.starts_with("cpu") && line[3] >= '0' && line[3] <= '9') {
            ++times.processors;
        }
    }
    if (times.processors == 0) {
        return std::nullopt;
    }
    return times;
}

std::uint64_t processTicks(const std::vector<pid_t>& pids, const std::filesystem::path& proc) {
    std::uint64_t ticks = 0;
    for (const pid_t pid : pids) {
        const auto text = host::procFile(proc / std::to_string(pid) / "stat");
        if (!text || text->empty()) {
            continue;
        }
        const std::string line = text->substr(0, text->find('\n'));
        // The name in parentheses may hold spaces and parentheses of its own: the fields
        // start after the last ")".
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(close + 1));
        std::string field;
        std::uint64_t user = 0;
        std::uint64_t system = 0;
        // Fields 3 to 13, then utime (14) and stime (15).
        for (int index = 3; index <= 13 && fields >> field; ++index) {
        }
        if (fields >> user >> system) {
            ticks += user + system;
        }
    }
    return ticks;
}

double othersBusy(const CpuTimes& before, const CpuTimes& after, std::uint64_t engineTicks) {
    if (after.total <= before.total || after.idle < before.idle || after.processors <= 0) {
        return 0;
    }
    const double total = static_cast<double>(after.total - before.total);
    const double busy = total - static_cast<double>(after.idle - before.idle);
    const double others = std::max(0.0, busy - static_cast<double>(engineTicks));
    return std::min(1.0, others / total) * after.processors;
}

int quiet(int cores) {
    return std::max(cores - 1, 1);
}

int fitting(int cores, int processors, double busy) {
    cores = std::max(cores, 1);
    processors = std::max(processors, 1);
    const double free =
        std::clamp(static_cast<double>(processors) - busy, 0.0, static_cast<double>(processors));
    const double freeCores = static_cast<double>(cores) * free / processors;
    const auto threads = static_cast<int>(std::lround(freeCores)) - 1;
    return std::clamp(threads, 1, quiet(cores));
}

}  // namespace tovin::EngineThreads
