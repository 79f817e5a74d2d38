#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "TovinInfer/Managed/LlamaEngine.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {

namespace {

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

AssistantProblem LlamaServer::outOfMemory() {
    return AssistantProblem(
        "The assistant ran out of memory. Close some apps, choose a shorter conversation length, "
        "or pick a smaller assistant.");
}

bool LlamaServer::healthy(const Endpoint& endpoint, const HttpClient& loopback,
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

std::exception_ptr LlamaServer::startupFailure(std::string_view output, std::string_view model) {
    // llama-server's own words when the model file is missing, cut short or not a model it
    // reads; the file comes from a download, so the person is sent to download it again.
    for (const std::string_view line :
         {std::string_view("failed to load model"), std::string_view("error loading model"),
          std::string_view("failed to open GGUF file")}) {
        if (output.find(line) != std::string_view::npos) {
            return std::make_exception_ptr(AssistantProblem(
                std::string(model) +
                " isn\u2019t fully downloaded. Download it again in Settings \u203a Assistant, or "
                "pick another."));
        }
    }
    return nullptr;
}

bool LlamaServer::endedForMemory(std::optional<int> lastExit) {
    return lastExit == 137 || lastExit == -9;
}

std::uint64_t LlamaServer::footprint(pid_t pid, const std::filesystem::path& proc) {
    std::set<pid_t> seen;
    return footprintWithin(pid, proc, seen);
}

std::string LlamaServer::leftoverPattern(const std::filesystem::path& program) {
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

void LlamaServer::stopLeftovers(const std::filesystem::path& program) {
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

void LlamaServer::stopLeftovers() {
    stopLeftovers(LlamaEngine::shipped());
}

}  // namespace tovin
