#include "TovinCore/Models/ComputerHardware.h"

#include <cmath>

#include "TovinPlatform/System/HostInfo.h"
#include "TovinPlatform/Text/Regex.h"

namespace tovin {

namespace {

// GB/s by generation (rows 1–5) and kind (plain, Pro, Max, Ultra).
constexpr double kBandwidths[5][4] = {
    {68, 200, 400, 800},  {100, 200, 400, 800},  {100, 150, 300, 800},
    {120, 273, 410, 820}, {153, 307, 614, 1228},
};

std::int64_t chipGeneration(std::string_view chip) {
    static const text::Regex generation("M(\\d+)");
    try {
        const auto match = generation.firstMatch(chip);
        if (!match) {
            return 1;
        }
        const std::string& digits = match->group(1)->text;
        if (digits.size() > 9) {
            return 1;
        }
        return std::stoll(digits);
    } catch (const std::exception&) {
        return 1;
    }
}

std::size_t chipKind(std::string_view chip) {
    if (chip.find("Ultra") != std::string_view::npos) {
        return 3;
    }
    if (chip.find("Max") != std::string_view::npos) {
        return 2;
    }
    if (chip.find("Pro") != std::string_view::npos) {
        return 1;
    }
    return 0;
}

ComputerHardware measure() {
    const std::string chip = host::processorName().value_or("Apple silicon");
    const auto bytes = host::physicalMemory().value_or(0);
    const auto memory =
        static_cast<std::int64_t>(std::round(static_cast<double>(bytes) / (1024.0 * 1024 * 1024)));
    return ComputerHardware(chip, memory, std::nullopt, ComputerHardware::gpuWorkingSet());
}

}  // namespace

ComputerHardware::ComputerHardware(std::string chip, std::int64_t memory,
                                   std::optional<double> bandwidth, std::optional<double> gpuMemory)
    : chip(std::move(chip)), memory(memory) {
    this->bandwidth = bandwidth ? *bandwidth : bandwidthOf(this->chip);
    this->gpuMemory = gpuMemory ? *gpuMemory : gpuShare(memory);
}

const ComputerHardware& ComputerHardware::current() {
    static const ComputerHardware measured = measure();
    return measured;
}

double ComputerHardware::assistantBudget() const {
    return gpuMemory - 0.5;
}

std::string ComputerHardware::summary() const {
    std::string name = chip;
    for (std::size_t at = name.find("Apple "); at != std::string::npos;
         at = name.find("Apple ", at)) {
        name.erase(at, 6);
    }
    return name + " \u00B7 " + std::to_string(memory) + " GB";
}

double ComputerHardware::bandwidthOf(std::string_view chip) {
    const std::int64_t generation = chipGeneration(chip);
    const std::size_t row =
        generation >= 1 && generation <= 5 ? static_cast<std::size_t>(generation - 1) : 4;
    return kBandwidths[row][chipKind(chip)];
}

double ComputerHardware::gpuShare(std::int64_t memory) {
    return static_cast<double>(memory) * (memory >= 24 ? 0.78 : 0.67);
}

std::optional<double> ComputerHardware::gpuWorkingSet() {
    return std::nullopt;
}

}  // namespace tovin
