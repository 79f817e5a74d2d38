#include "TovinPlatform/System/Processor.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::host {

namespace fs = std::filesystem;

namespace {

std::string readWholeFile(const fs::path& path) {
    std::ifstream file(path);
    if (!file) {
        return {};
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// A whole number in decimal or, with "0x", in hexadecimal; none for anything else.
std::optional<long long> wholeNumber(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    try {
        std::size_t used = 0;
        const std::string digits(text);
        const long long value = std::stoll(digits, &used, 0);
        if (used != digits.size()) {
            return std::nullopt;
        }
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The designs of Arm cores that Linux machines carry, by implementer and part. Only names: how
// fast a machine is comes from what it says and measures, never from this table.
std::optional<std::string_view> armCoreName(long long implementer, long long part) {
    static const std::map<std::pair<long long, long long>, std::string_view> names = {
        {{0x41, 0xd03}, "Cortex-A53"},    {{0x41, 0xd04}, "Cortex-A35"},
        {{0x41, 0xd05}, "Cortex-A55"},    {{0x41, 0xd07}, "Cortex-A57"},
        {{0x41, 0xd08}, "Cortex-A72"},    {{0x41, 0xd09}, "Cortex-A73"},
        {{0x41, 0xd0a}, "Cortex-A75"},    {{0x41, 0xd0b}, "Cortex-A76"},
        {{0x41, 0xd0c}, "Neoverse-N1"},   {{0x41, 0xd0d}, "Cortex-A77"},
        {{0x41, 0xd40}, "Neoverse-V1"},   {{0x41, 0xd41}, "Cortex-A78"},
        {{0x41, 0xd44}, "Cortex-X1"},     {{0x41, 0xd46}, "Cortex-A510"},
        {{0x41, 0xd47}, "Cortex-A710"},   {{0x41, 0xd48}, "Cortex-X2"},
        {{0x41, 0xd49}, "Neoverse-N2"},   {{0x41, 0xd4d}, "Cortex-A715"},
        {{0x41, 0xd4e}, "Cortex-X3"},     {{0x41, 0xd4f}, "Neoverse-V2"},
        {{0x41, 0xd80}, "Cortex-A520"},   {{0x41, 0xd81}, "Cortex-A720"},
        {{0x41, 0xd82}, "Cortex-X4"},     {{0x41, 0xd84}, "Neoverse-V3"},
        {{0x41, 0xd8e}, "Neoverse-N3"},   {{0xc0, 0xac3}, "Ampere-1"},
        {{0xc0, 0xac4}, "Ampere-1A"},     {{0x51, 0x001}, "Qualcomm Oryon"},
        {{0x4e, 0x004}, "NVIDIA Carmel"},
    };
    const auto found = names.find({implementer, part});
    if (found == names.end()) {
        return std::nullopt;
    }
    return found->second;
}

// A block of memory of its own for the copies, in huge pages where the kernel gives them: the first
// touch of every small page costs more than the copies measured.
class CopyBlock {
  public:
    explicit CopyBlock(std::size_t size) : size_(size) {
        void* mapped =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            return;
        }
        ::madvise(mapped, size, MADV_HUGEPAGE);
        bytes_ = static_cast<char*>(mapped);
    }
    ~CopyBlock() {
        if (bytes_ != nullptr) {
            ::munmap(bytes_, size_);
        }
    }
    CopyBlock(const CopyBlock&) = delete;
    CopyBlock& operator=(const CopyBlock&) = delete;
    char* bytes() const { return bytes_; }

  private:
    std::size_t size_;
    char* bytes_ = nullptr;
};

struct CpuinfoLine {
    std::string key;
    std::string value;
};

// Each processor's block of "key : value" lines; lines outside a block that starts with
// "processor" (the board lines some Arm kernels add at the end) come as a block of their own.
std::vector<std::vector<CpuinfoLine>> cpuinfoBlocks(std::string_view cpuinfo) {
    std::vector<std::vector<CpuinfoLine>> blocks(1);
    std::size_t start = 0;
    while (start < cpuinfo.size()) {
        std::size_t end = cpuinfo.find('\n', start);
        if (end == std::string_view::npos) {
            end = cpuinfo.size();
        }
        const std::string_view line = cpuinfo.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            if (!blocks.back().empty()) {
                blocks.emplace_back();
            }
            continue;
        }
        CpuinfoLine parsed{text::trimWhitespace(line.substr(0, colon)),
                           text::trimWhitespaceAndNewlines(line.substr(colon + 1))};
        if (parsed.key == "processor" && !blocks.back().empty()) {
            blocks.emplace_back();
        }
        blocks.back().push_back(std::move(parsed));
    }
    return blocks;
}

}  // namespace

Processor readProcessor(std::string_view cpuinfo) {
    Processor processor;
    std::string hardware;
    std::vector<std::string> armNames;
    bool unknownArm = false;
    std::set<std::pair<std::string, std::string>> coreIds;
    std::map<std::string, long long> coresPerPackage;
    for (const auto& block : cpuinfoBlocks(cpuinfo)) {
        std::optional<long long> implementer;
        std::optional<long long> part;
        std::optional<std::string> physicalId;
        std::optional<std::string> coreId;
        std::optional<long long> cpuCores;
        bool isProcessor = false;
        for (const auto& [key, value] : block) {
            if (key == "processor") {
                isProcessor = true;
            } else if (key == "model name" && processor.name.empty()) {
                processor.name = value;
            } else if (key == "vendor_id" && processor.vendor.empty()) {
                processor.vendor = value;
            } else if (key == "cpu family" && processor.family == 0) {
                processor.family = static_cast<int>(wholeNumber(value).value_or(0));
            } else if (key == "model" && processor.model == 0) {
                processor.model = static_cast<int>(wholeNumber(value).value_or(0));
            } else if (key == "flags" || key == "Features") {
                std::istringstream words(value);
                for (std::string word; words >> word;) {
                    processor.flags.insert(word);
                }
            } else if (key == "CPU implementer") {
                implementer = wholeNumber(value);
            } else if (key == "CPU part") {
                part = wholeNumber(value);
            } else if (key == "physical id") {
                physicalId = value;
            } else if (key == "core id") {
                coreId = value;
            } else if (key == "cpu cores") {
                cpuCores = wholeNumber(value);
            } else if (key == "Hardware" && hardware.empty()) {
                hardware = value;
            }
        }
        if (!isProcessor) {
            continue;
        }
        ++processor.logical;
        if (coreId) {
            coreIds.insert({physicalId.value_or("0"), *coreId});
        }
        if (cpuCores && *cpuCores > 0) {
            coresPerPackage[physicalId.value_or("0")] = *cpuCores;
        }
        if (implementer && part) {
            if (const auto name = armCoreName(*implementer, *part)) {
                if (std::find(armNames.begin(), armNames.end(), *name) == armNames.end()) {
                    armNames.emplace_back(*name);
                }
            } else {
                unknownArm = true;
            }
        }
    }
    if (processor.name.empty() && !armNames.empty()) {
        for (const auto& name : armNames) {
            processor.name += (processor.name.empty() ? "" : " + ") + name;
        }
    }
    if (processor.name.empty()) {
        processor.name = !hardware.empty() ? hardware : unknownArm ? "Arm processor" : "";
    }
    if (!coreIds.empty()) {
        processor.cores = static_cast<int>(coreIds.size());
    } else if (!coresPerPackage.empty()) {
        long long cores = 0;
        for (const auto& [package, count] : coresPerPackage) {
            cores += count;
        }
        processor.cores = static_cast<int>(cores);
    } else {
        processor.cores = processor.logical;
    }
    return processor;
}

int physicalCores(const fs::path& cpus) {
    std::set<std::string> siblings;
    std::error_code code;
    fs::directory_iterator listing(cpus, code);
    for (auto it = fs::begin(listing); !code && it != fs::end(listing); it.increment(code)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 4 || !name.starts_with("cpu") ||
            !std::all_of(name.begin() + 3, name.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // An offline processor has no topology; it runs nothing.
        const std::string set = text::trimWhitespaceAndNewlines(
            readWholeFile(it->path() / "topology" / "thread_siblings_list"));
        if (!set.empty()) {
            siblings.insert(set);
        }
    }
    return static_cast<int>(siblings.size());
}

Processor currentProcessor() {
    Processor processor = readProcessor(readWholeFile("/proc/cpuinfo"));
    if (const int cores = physicalCores(); cores > 0) {
        processor.cores = cores;
    }
    processor.cores = std::max(processor.cores, 1);
    return processor;
}

std::optional<MemoryModules> readMemoryModules(std::string_view record) {
    struct Device {
        std::string type;
        long long size = -1;
        bool present = true;
        long long speed = 0;
        long long configured = 0;
        long long width = 0;
    };
    std::map<long long, Device> devices;
    constexpr std::string_view prefix = "E:MEMORY_DEVICE_";
    std::size_t start = 0;
    while (start < record.size()) {
        std::size_t end = record.find('\n', start);
        if (end == std::string_view::npos) {
            end = record.size();
        }
        std::string_view line = record.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with(prefix)) {
            continue;
        }
        line.remove_prefix(prefix.size());
        const std::size_t underscore = line.find('_');
        const std::size_t equals = line.find('=');
        if (underscore == std::string_view::npos || equals == std::string_view::npos ||
            equals < underscore) {
            continue;
        }
        const auto number = wholeNumber(line.substr(0, underscore));
        if (!number) {
            continue;
        }
        const std::string_view field = line.substr(underscore + 1, equals - underscore - 1);
        const std::string_view value = line.substr(equals + 1);
        Device& device = devices[*number];
        if (field == "TYPE") {
            device.type = std::string(value);
        } else if (field == "SIZE") {
            device.size = wholeNumber(value).value_or(0);
        } else if (field == "PRESENT") {
            device.present = value != "0";
        } else if (field == "SPEED_MTS") {
            device.speed = wholeNumber(value).value_or(0);
        } else if (field == "CONFIGURED_SPEED_MTS") {
            device.configured = wholeNumber(value).value_or(0);
        } else if (field == "DATA_WIDTH") {
            device.width = wholeNumber(value).value_or(0);
        }
    }
    MemoryModules modules;
    for (const auto& [number, device] : devices) {
        const long long speed = device.configured > 0 ? device.configured : device.speed;
        if (!device.present || device.size == 0 || speed <= 0) {
            continue;
        }
        ++modules.modules;
        // Modules on one bus run at the slowest one's speed.
        modules.speed = modules.speed == 0 ? static_cast<int>(speed)
                                           : std::min(modules.speed, static_cast<int>(speed));
        modules.width += static_cast<int>(device.width > 0 ? device.width : 64);
        if (modules.type.empty() && device.type != "Unknown" && device.type != "Other") {
            modules.type = device.type;
        }
    }
    if (modules.modules == 0) {
        return std::nullopt;
    }
    return modules;
}

std::optional<MemoryModules> currentMemoryModules(const fs::path& record) {
    return readMemoryModules(readWholeFile(record));
}

std::optional<double> measureCopyBandwidth(int threads, std::chrono::milliseconds duration) {
    threads = std::clamp(threads, 1, 16);
    // 128 MB to read and as much to write, shared out: larger than any processor's last cache,
    // so the copies go to memory.
    constexpr std::size_t kTotal = std::size_t{128} << 20;
    const std::size_t block =
        std::max<std::size_t>(std::size_t{8} << 20, kTotal / static_cast<std::size_t>(threads));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    // Each thread's bytes so far, read between rounds.
    std::vector<std::atomic<unsigned long long>> copied(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int index = 0; index < threads; ++index) {
        workers.emplace_back([&, index] {
            // Each thread's own blocks, touched by it, lie near the core that copies them.
            const CopyBlock from(block);
            const CopyBlock to(block);
            if (from.bytes() != nullptr && to.bytes() != nullptr) {
                std::memset(from.bytes(), index + 1, block);
                std::memcpy(to.bytes(), from.bytes(), block);
            } else {
                failed = true;
            }
            ready.fetch_add(1);
            while (!go.load()) {
                std::this_thread::yield();
            }
            if (failed) {
                return;
            }
            while (!stop.load(std::memory_order_relaxed)) {
                std::memcpy(to.bytes(), from.bytes(), block);
                copied[static_cast<std::size_t>(index)].fetch_add(2 * block,
                                                                  std::memory_order_relaxed);
            }
            // Read back, so the copies cannot be taken for work without effect.
            const volatile char last = to.bytes()[block - 1];
            (void)last;
        });
    }
    while (ready.load() < threads) {
        std::this_thread::yield();
    }
    // The best of three rounds: a moment when the machine is busy with other work lowers one
    // round, not the figure that stands for the memory's speed (it is kept for later starts).
    constexpr int kRounds = 3;
    const auto total = [&] {
        unsigned long long sum = 0;
        for (const auto& bytes : copied) {
            sum += bytes.load(std::memory_order_relaxed);
        }
        return sum;
    };
    go = true;
    double best = 0;
    auto roundStart = std::chrono::steady_clock::now();
    unsigned long long roundBytes = total();
    for (int round = 0; round < kRounds; ++round) {
        std::this_thread::sleep_for(duration / kRounds);
        const auto now = std::chrono::steady_clock::now();
        const unsigned long long bytes = total();
        const double seconds = std::chrono::duration<double>(now - roundStart).count();
        if (seconds > 0) {
            best = std::max(best, static_cast<double>(bytes - roundBytes) / seconds / 1e9);
        }
        roundStart = now;
        roundBytes = bytes;
    }
    stop = true;
    for (auto& worker : workers) {
        worker.join();
    }
    if (failed || best <= 0) {
        return std::nullopt;
    }
    return best;
}

}  // namespace tovin::host
