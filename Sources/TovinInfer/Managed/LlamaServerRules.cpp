#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "TovinCore/Trace/Trace.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/Process/Pidfd.h"
#include "TovinPlatform/System/HostInfo.h"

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

std::mutex& launchesLock() {
    static std::mutex lock;
    return lock;
}

// The records as a JSON array; an unreadable file holds none (its processes then run on, as they
// would have without it).
Json readLaunches(const std::filesystem::path& file) {
    try {
        if (const auto content = files::readFile(file)) {
            if (auto records = tryParseJson(*content); records && records->is_array()) {
                Json valid = Json::array();
                for (Json& record : *records) {
                    if (record.is_object()) {
                        valid.push_back(std::move(record));
                    }
                }
                return valid;
            }
        }
    } catch (const std::exception&) {
    }
    return Json::array();
}

void writeLaunches(const std::filesystem::path& file, const Json& records) {
    try {
        std::error_code code;
        if (records.empty()) {
            std::filesystem::remove(file, code);
            return;
        }
        files::createPrivateDirectories(file.parent_path());
        files::writeAtomically(file, dumpJson(records));
    } catch (const std::exception&) {
        // Not written down: at worst an engine left behind runs until it is ended by hand.
    }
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

std::filesystem::path LlamaServer::launchesFile() {
    return AppPaths::current().logs() / "Engines.json";
}

void LlamaServer::recordLaunch(pid_t pid, const std::filesystem::path& file) {
    const auto started = host::processStartTime(pid);
    const auto owner = host::processStartTime(::getpid());
    if (!started || !owner) {
        return;
    }
    std::lock_guard guard(launchesLock());
    Json records = readLaunches(file);
    records.push_back(Json{{"boot", host::bootId()},
                           {"pid", pid},
                           {"started", *started},
                           {"owner", ::getpid()},
                           {"ownerStarted", *owner}});
    writeLaunches(file, records);
}

void LlamaServer::forgetLaunch(pid_t pid, const std::filesystem::path& file) {
    std::lock_guard guard(launchesLock());
    Json records = readLaunches(file);
    const auto before = records.size();
    Json kept = Json::array();
    for (const Json& record : records) {
        if (!(record.value("pid", 0) == pid && record.value("owner", 0) == ::getpid())) {
            kept.push_back(record);
        }
    }
    if (kept.size() != before) {
        writeLaunches(file, kept);
    }
}

void LlamaServer::stopLeftovers(const std::filesystem::path& file,
                                std::chrono::milliseconds grace) {
    std::vector<UniqueFd> ending;
    {
        std::lock_guard guard(launchesLock());
        const std::string boot = host::bootId();
        Json kept = Json::array();
        for (const Json& record : readLaunches(file)) {
            const auto pid = static_cast<pid_t>(record.value("pid", 0));
            const auto started = record.value("started", std::uint64_t{0});
            if (record.value("boot", std::string()) != boot ||
                host::processStartTime(pid) != started) {
                continue;  // gone, or the id is another process's now
            }
            const auto owner = static_cast<pid_t>(record.value("owner", 0));
            if (host::processStartTime(owner) == record.value("ownerStarted", std::uint64_t{0})) {
                kept.push_back(record);  // its run is still going
                continue;
            }
            // The handle holds on to this process: checked again through it, a signal sent
            // through it never reaches one given the same id later.
            UniqueFd handle = openPidfd(pid);
            if (handle && host::processStartTime(pid) == started &&
                signalThroughPidfd(handle.get(), SIGTERM)) {
                ending.push_back(std::move(handle));
            }
        }
        writeLaunches(file, kept);
    }
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (UniqueFd& handle : ending) {
        pollfd ended{handle.get(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) == 0) {
            signalThroughPidfd(handle.get(), SIGKILL);
        }
    }
    if (!ending.empty()) {
        Trace::event("llama.leftovers", Json{{"ended", ending.size()}});
    }
}

void LlamaServer::stopLeftovers() {
    stopLeftovers(launchesFile());
}

}  // namespace tovin
