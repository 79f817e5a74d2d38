#include "TovinCore/Models/ComputerHardware.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/System/HostInfo.h"

namespace tovin {

namespace {

namespace fs = std::filesystem;

// The part of the peak that a processor's reads of a model's weights reach.
constexpr double kModulesShare = 0.75;

bool isServerProcessor(std::string_view name) {
    for (const std::string_view kind :
         {"EPYC", "Xeon", "Threadripper", "Neoverse", "Ampere", "Graviton"}) {
        if (name.find(kind) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

fs::path measurementFile() {
    return AppPaths::current().caches() / "hardware.json";
}

// A measurement made another way (before the best of rounds) is made again.
Json measurementKey(const host::Processor& processor, std::int64_t memory) {
    return {{"processor", processor.name},
            {"cores", processor.cores},
            {"memory", memory},
            {"rounds", 3}};
}

void keepCopies(const Json& key, const ComputerHardware::Copies& copies) {
    const fs::path file = measurementFile();
    Json record{{"key", key}, {"copied", copies.rate}};
    if (copies.load) {
        record["load"] = *copies.load;
    }
    try {
        files::createPrivateDirectories(file.parent_path());
        files::writeAtomically(file, dumpJson(record));
    } catch (const std::exception&) {
        // Measured again at the next start.
    }
}

// The load of other programs now: the 1-minute load average per online processor.
std::optional<double> currentLoad() {
    double averages[1] = {0};
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (::getloadavg(averages, 1) != 1 || processors < 1) {
        return std::nullopt;
    }
    return averages[0] / static_cast<double>(processors);
}

// What the system says of the machine, the memory's speed left out; read once for the process
// (thread-safe), as it does not change while it runs.
const ComputerHardware::Reading& readMachine() {
    static const ComputerHardware::Reading read = [] {
        ComputerHardware::Reading reading;
        reading.processor = host::currentProcessor();
        const auto bytes = host::physicalMemory().value_or(0);
        reading.memory = static_cast<std::int64_t>(
            std::round(static_cast<double>(bytes) / (1024.0 * 1024 * 1024)));
        reading.modules = host::currentMemoryModules();
        return reading;
    }();
    return read;
}

bool needsCopies(const ComputerHardware::Reading& reading) {
    return !reading.modules ||
           !ComputerHardware::modulesPeak(*reading.modules, reading.processor.name);
}

std::atomic<bool> hardwareRead{false};

void useCopies(ComputerHardware::Reading& reading,
               const std::optional<ComputerHardware::Copies>& copies) {
    if (copies) {
        reading.copied = copies->rate;
        reading.copiedBusy = !copies->quiet();
    }
}

void eraseAll(std::string& text, std::string_view part) {
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
}

bool endsWithWord(const std::string& text, std::string_view word) {
    return text.size() > word.size() && text.ends_with(word) &&
           text[text.size() - word.size() - 1] == ' ';
}

}  // namespace

ComputerHardware::ComputerHardware(std::string chip, std::int64_t memory,
                                   std::optional<double> bandwidth, std::optional<double> gpuMemory)
    : chip(std::move(chip)), memory(memory) {
    this->bandwidth = bandwidth ? *bandwidth : typicalBandwidth;
    this->gpuMemory = gpuMemory ? *gpuMemory : gpuShare(memory);
}

std::optional<double> ComputerHardware::modulesPeak(const host::MemoryModules& modules,
                                                    std::string_view processor) {
    if (modules.speed <= 0 || modules.width <= 0) {
        return std::nullopt;
    }
    // Desktops and laptops have two 64-bit channels however many modules share them.
    const int width = isServerProcessor(processor) ? modules.width : std::min(modules.width, 128);
    return static_cast<double>(modules.speed) * (width / 8.0) / 1000.0;
}

double ComputerHardware::processorRate(const host::Processor& processor, std::int64_t threads) {
    double perCore = 1;
    if (processor.has("amx_tile") || processor.has("avx512f")) {
        perCore = 12;
    } else if (processor.has("avx2")) {
        perCore = 8;
    } else if (processor.has("sse2") || !processor.vendor.empty()) {
        perCore = 3;
    } else if (processor.has("sve") || processor.has("i8mm")) {
        perCore = 6;
    } else if (processor.has("asimddp")) {
        perCore = 4;
    } else if (processor.has("asimd")) {
        perCore = 2;
    }
    return perCore * static_cast<double>(std::max<std::int64_t>(threads, 1));
}

std::int64_t ComputerHardware::engineThreads(std::int64_t cores) {
    return std::max<std::int64_t>(cores - 1, 1);
}

ComputerHardware ComputerHardware::from(const Reading& reading) {
    double memoryRate = typicalBandwidth;
    if (const auto peak = reading.modules ? modulesPeak(*reading.modules, reading.processor.name)
                                          : std::nullopt) {
        memoryRate = *peak * kModulesShare;
    } else if (reading.copied && *reading.copied > 0) {
        memoryRate =
            reading.copiedBusy ? std::max(*reading.copied, typicalBandwidth) : *reading.copied;
    }
    const std::int64_t cores = std::max(reading.processor.cores, 1);
    const double rate =
        std::min(memoryRate, processorRate(reading.processor, engineThreads(cores)));
    ComputerHardware hardware(reading.processor.name, reading.memory, rate);
    hardware.cores = cores;
    return hardware;
}

ComputerHardware::Probe ComputerHardware::Probe::real() {
    return Probe{
        .load = currentLoad, .copies = [] {
            return host::measureCopyBandwidth(
                static_cast<int>(ComputerHardware::engineThreads(readMachine().processor.cores)),
                std::chrono::milliseconds(300));
        }};
}

std::optional<ComputerHardware::Copies> ComputerHardware::storedCopies(
    const host::Processor& processor, std::int64_t memory) {
    try {
        if (const auto content = files::readFile(measurementFile())) {
            if (const auto stored = tryParseJson(*content);
                stored && stored->is_object() &&
                stored->value("key", Json()) == measurementKey(processor, memory)) {
                const auto copied = stored->find("copied");
                if (copied != stored->end() && copied->is_number() && copied->get<double>() > 0) {
                    Copies copies{.rate = copied->get<double>()};
                    if (const auto load = stored->find("load");
                        load != stored->end() && load->is_number() && load->get<double>() >= 0) {
                        copies.load = load->get<double>();
                    }
                    return copies;
                }
            }
        }
    } catch (const std::exception&) {
        // Unreadable: measured afresh.
    }
    return std::nullopt;
}

std::optional<ComputerHardware::Copies> ComputerHardware::startCopies(
    const host::Processor& processor, std::int64_t memory, const Probe& probe) {
    const std::optional<Copies> stored = storedCopies(processor, memory);
    if (stored && stored->quiet()) {
        return stored;
    }
    const std::optional<double> load = probe.load ? probe.load() : std::nullopt;
    // A busy record is measured again only when now is quieter than it was; an unknown load now
    // is no quieter than anything.
    if (stored && (!load || (stored->load && *load >= *stored->load))) {
        return stored;
    }
    const std::optional<double> copied = probe.copies ? probe.copies() : std::nullopt;
    if (!copied || *copied <= 0) {
        return stored;
    }
    // Other programs only ever pull a measurement down: the higher of two is the truer.
    Copies made{.rate = stored ? std::max(stored->rate, *copied) : *copied, .load = load};
    keepCopies(measurementKey(processor, memory), made);
    return made;
}

ComputerHardware ComputerHardware::measure(Reading machine, const Probe& probe) {
    if (needsCopies(machine)) {
        useCopies(machine, startCopies(machine.processor, machine.memory, probe));
    }
    return from(machine);
}

const ComputerHardware& ComputerHardware::current() {
    static const ComputerHardware measured = [] {
        ComputerHardware made = measure(readMachine(), Probe::real());
        hardwareRead = true;
        return made;
    }();
    return measured;
}

ComputerHardware ComputerHardware::known() {
    if (hardwareRead) {
        return current();
    }
    Reading reading = readMachine();
    if (needsCopies(reading)) {
        useCopies(reading, storedCopies(reading.processor, reading.memory));
    }
    return from(reading);
}

double ComputerHardware::assistantBudget() const {
    return gpuMemory - 0.5;
}

std::string ComputerHardware::shortName(std::string_view chip) {
    std::string name(chip);
    for (const std::string_view mark : {"(R)", "(r)", "(TM)", "(tm)"}) {
        eraseAll(name, mark);
    }
    // The clock, and the graphics an AMD name lists after the processor.
    for (const std::string_view tail : {" @ ", " w/ ", " with "}) {
        if (const auto at = name.find(tail); at != std::string::npos) {
            name.resize(at);
        }
    }
    std::string tidy;
    for (const char c : name) {
        if (c != ' ' || (!tidy.empty() && tidy.back() != ' ')) {
            tidy.push_back(c);
        }
    }
    while (!tidy.empty() && tidy.back() == ' ') {
        tidy.pop_back();
    }
    for (const std::string_view word : {"Processor", "CPU"}) {
        if (endsWithWord(tidy, word)) {
            tidy.resize(tidy.size() - word.size() - 1);
        }
    }
    // "8-Core", "16-Core"
    if (const auto space = tidy.rfind(' ');
        space != std::string::npos && tidy.ends_with("-Core") && tidy.size() - space > 6 &&
        std::all_of(tidy.begin() + static_cast<std::ptrdiff_t>(space) + 1, tidy.end() - 5,
                    [](char c) { return c >= '0' && c <= '9'; })) {
        tidy.resize(space);
    }
    return tidy.empty() ? "processor" : tidy;
}

std::string ComputerHardware::summary() const {
    return shortName(chip) + " \u00B7 " + std::to_string(memory) + " GB";
}

double ComputerHardware::gpuShare(std::int64_t memory) {
    return static_cast<double>(memory) * (memory >= 24 ? 0.78 : 0.67);
}

}  // namespace tovin
