#include "TovinApp/ComputerUsage/ComputerUsage.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "TovinPlatform/System/HostInfo.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// "card0", "card12": a card itself, not one of its connectors ("card0-DP-1").
std::optional<int> computerUsageCardNumber(const std::string& name) {
    if (!name.starts_with("card") || name.size() == 4) {
        return std::nullopt;
    }
    int number = 0;
    const char* first = name.data() + 4;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

ComputerUsage::Memory ComputerUsage::readMemory(const fs::path& root) {
    const host::MemoryReport report = host::memoryReport(root / "proc" / "meminfo");
    Memory memory;
    memory.total = report.total.value_or(0);
    if (report.total && report.available) {
        memory.used = *report.total > *report.available ? *report.total - *report.available : 0;
    }
    return memory;
}

std::optional<ComputerUsage::Ticks> ComputerUsage::readTicks(const fs::path& root) {
    std::ifstream in(root / "proc" / "stat");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("cpu ")) {
            continue;
        }
        // cpu  user nice system idle iowait irq softirq steal [guest guest_nice]
        std::istringstream fields(line.substr(4));
        std::vector<std::uint64_t> values;
        std::uint64_t value = 0;
        while (values.size() < 8 && fields >> value) {
            values.push_back(value);
        }
        if (values.size() < 4) {
            return std::nullopt;
        }
        values.resize(8, 0);
        Ticks ticks;
        ticks.busy = values[0] + values[1] + values[2] + values[5] + values[6] + values[7];
        ticks.total = ticks.busy + values[3] + values[4];
        return ticks;
    }
    return std::nullopt;
}

std::optional<double> ComputerUsage::readGraphics(const fs::path& root) {
    std::vector<std::pair<int, fs::path>> cards;
    std::error_code error;
    for (fs::directory_iterator it(root / "sys" / "class" / "drm", error), end; !error && it != end;
         it.increment(error)) {
        if (const auto number = computerUsageCardNumber(it->path().filename().string())) {
            cards.emplace_back(*number, it->path());
        }
    }
    std::sort(cards.begin(), cards.end());
    for (const auto& [number, card] : cards) {
        std::ifstream in(card / "device" / "gpu_busy_percent");
        double percent = 0;
        if (in >> percent && percent >= 0) {
            return std::min(percent / 100.0, 1.0);
        }
    }
    return std::nullopt;
}

std::optional<double> ComputerUsage::processorShare(const std::optional<Ticks>& from,
                                                    const std::optional<Ticks>& to) {
    if (!from || !to || from->total >= to->total || to->busy < from->busy) {
        return std::nullopt;
    }
    return static_cast<double>(to->busy - from->busy) /
           static_cast<double>(to->total - from->total);
}

}  // namespace tovin
