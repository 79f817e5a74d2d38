#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "TovinInfer/Managed/MLXRuntime.h"
#include "TovinInfer/Managed/MLXServer.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {

namespace {

bool isLowerOrUnderscore(char c) {
    return (c >= 'a' && c <= 'z') || c == '_';
}
bool isExtraNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}
bool isPatternSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Kilobytes after "VmRSS:" in a status file; 0 when missing (a zombie has none).
std::uint64_t residentKilobytesOf(const std::filesystem::path& status) {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmRSS:")) {
            std::istringstream fields(line.substr(6));
            std::uint64_t kilobytes = 0;
            fields >> kilobytes;
            return kilobytes;
        }
    }
    return 0;
}

std::uint64_t footprintWithin(pid_t pid, const std::filesystem::path& proc, std::set<pid_t>& seen) {
    if (pid <= 0 || !seen.insert(pid).second) {
        return 0;
    }
    const auto folder = proc / std::to_string(pid);
    std::uint64_t bytes = residentKilobytesOf(folder / "status") * 1024;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(folder / "task", error)) {
        std::ifstream children(task.path() / "children");
        long child = 0;
        for (int count = 0; count < 64 && children >> child; ++count) {
            bytes += footprintWithin(static_cast<pid_t>(child), proc, seen);
        }
    }
    return bytes;
}

}  // namespace

AssistantProblem MLXServer::outOfMemory() {
    return AssistantProblem(
        "The assistant ran out of memory. Close some apps, choose a shorter conversation length, "
        "or pick a smaller assistant.");
}

bool MLXServer::healthy(const Endpoint& endpoint, const HttpClient& loopback,
                        std::stop_token stop) {
    for (const char* path : {"/health/ready", "/healthz", "/health"}) {
        HttpRequest request;
        request.url = endpoint.address + path;
        request.headers.set("Authorization", "Bearer " + endpoint.key);
        request.idleTimeout = std::chrono::milliseconds(1500);
        request.totalTimeout = std::chrono::milliseconds(1500);
        int status = 0;
        try {
            status = loopback.send(request, stop).status;
        } catch (const std::exception&) {
            return false;
        }
        if (status == 200) {
            return true;
        }
        if (status != 404) {
            return false;
        }
    }
    return false;
}

std::optional<std::string> MLXServer::missingExtra(std::string_view output) {
    static constexpr std::string_view marker = "runtime_extra_missing extra=";
    for (std::size_t at = output.find(marker); at != std::string_view::npos;
         at = output.find(marker, at + 1)) {
        std::size_t end = at + marker.size();
        while (end < output.size() && isExtraNameCharacter(output[end])) {
            ++end;
        }
        if (end > at + marker.size()) {
            return std::string(output.substr(at + marker.size(), end - at - marker.size()));
        }
    }
    return std::nullopt;
}

std::exception_ptr MLXServer::startupFailure(std::string_view output, std::string_view model) {
    static constexpr std::string_view marker = "VELMO-MLX-STARTUP-FAILURE:";
    std::string reason;
    for (std::size_t at = output.find(marker); at != std::string_view::npos && reason.empty();
         at = output.find(marker, at + 1)) {
        std::size_t begin = at + marker.size();
        while (begin < output.size() && isPatternSpace(output[begin])) {
            ++begin;
        }
        std::size_t end = begin;
        while (end < output.size() && isLowerOrUnderscore(output[end])) {
            ++end;
        }
        reason = std::string(output.substr(begin, end - begin));
    }
    if (reason == "runtime_extra_missing") {
        if (const auto name = missingExtra(output)) {
            return std::make_exception_ptr(MissingExtra(*name));
        }
        return nullptr;
    }
    if (reason == "runtime_broken" || reason == "runtime_incompatible" ||
        reason == "python_version_unsupported") {
        return std::make_exception_ptr(BrokenRuntime());
    }
    if (reason == "model_not_found") {
        return std::make_exception_ptr(AssistantProblem(
            std::string(model) +
            " isn\u2019t fully downloaded. Download it again in Settings \u203a Assistant, or pick "
            "another."));
    }
    return nullptr;
}

bool MLXServer::endedForMemory(std::optional<int> lastExit) {
    return lastExit == 137 || lastExit == -9;
}

std::uint64_t MLXServer::footprint(pid_t pid, const std::filesystem::path& proc) {
    std::set<pid_t> seen;
    return footprintWithin(pid, proc, seen);
}

std::string MLXServer::leftoverPattern(const std::filesystem::path& program) {
    static constexpr std::string_view special = "\\^$.|?*+()[]{}";
    std::string pattern;
    for (const char c : program.string()) {
        if (special.find(c) != std::string_view::npos) {
            pattern.push_back('\\');
        }
        pattern.push_back(c);
    }
    pattern.push_back(' ');
    return pattern;
}

void MLXServer::stopLeftovers(const std::filesystem::path& program) {
    try {
        ChildProcess::Options options;
        options.executable = "/usr/bin/pkill";
        // Only this user's processes: another person's engine on a shared computer is not ours.
        options.arguments = {"-u", std::to_string(::getuid()), "-f", leftoverPattern(program)};
        ChildProcess pkill(std::move(options));
        pkill.wait();
    } catch (const std::exception&) {
        // Nothing left over can be ended then; the next launch still works on a fresh port.
    }
}

void MLXServer::stopLeftovers() {
    stopLeftovers(MLXRuntime::venv() / "bin" / "velmo-mlx");
}

}  // namespace tovin
