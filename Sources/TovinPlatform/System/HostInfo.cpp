#include "TovinPlatform/System/HostInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <sstream>

#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::host {

std::optional<std::uint64_t> physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

MemoryReport memoryReport(const std::filesystem::path& meminfo) {
    MemoryReport report;
    std::ifstream in(meminfo);
    std::string line;
    // "MemTotal:       16318480 kB"
    const auto kilobytes = [](const std::string& text) -> std::optional<std::uint64_t> {
        const std::size_t digits = text.find_first_of("0123456789");
        if (digits == std::string::npos) {
            return std::nullopt;
        }
        try {
            return static_cast<std::uint64_t>(std::stoull(text.substr(digits))) * 1024;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    while (std::getline(in, line) && (!report.total || !report.available)) {
        if (line.starts_with("MemTotal:")) {
            report.total = kilobytes(line);
        } else if (line.starts_with("MemAvailable:")) {
            report.available = kilobytes(line);
        }
    }
    return report;
}

std::optional<std::string> procFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    bool failed = false;
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            failed = got < 0;
            break;
        }
    }
    ::close(fd);
    if (failed) {
        return std::nullopt;
    }
    return bytes;
}

std::vector<std::string> processArguments(pid_t pid) {
    if (pid <= 0) {
        return {};
    }
    const std::string bytes =
        procFile("/proc/" + std::to_string(pid) + "/cmdline").value_or(std::string());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t stop = bytes.find('\0', start);
        stop = stop == std::string::npos ? bytes.size() : stop;
        arguments.push_back(bytes.substr(start, stop - start));
        start = stop + 1;
    }
    return arguments;
}

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const auto text = procFile("/proc/" + std::to_string(pid) + "/stat");
    if (!text || text->empty()) {
        return std::nullopt;
    }
    const std::string stat = text->substr(0, text->find('\n'));
    // "pid (name) state ppid …": the name may hold spaces and parentheses, so the fields are
    // counted from the last ')'; the start time is the 20th after it.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int index = 0; index < 20 && fields >> field; ++index) {
    }
    try {
        if (fields.fail() || field.empty()) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(std::stoull(field));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string bootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return text::trimWhitespaceAndNewlines(id);
}

}  // namespace tovin::host
