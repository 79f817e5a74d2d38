#include "TovinComputer/Sandbox/CommandSandbox.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/nsfs.h>
#include <linux/seccomp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "TovinComputer/Sandbox/CommandOutput.h"
#include "TovinComputer/Sandbox/CommandToolkit.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/Process/Pidfd.h"
#include "TovinPlatform/Process/UniqueFd.h"
#include "TovinPlatform/System/HostInfo.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The descriptors bubblewrap gets when the command has a network (see `arguments`).
constexpr int kSandboxInfoFd = 3;
constexpr int kSandboxBlockFd = 4;
constexpr int kSandboxResolverFd = 5;
constexpr int kSandboxSeccompFd = 6;
// slirp4netns's resolver inside the sandbox; it asks the host's.
constexpr std::string_view kSandboxResolver = "nameserver 10.0.2.3\n";
constexpr auto kSandboxNetworkLimit = 10s;
// How often the watch looks at the sandbox's processes: well within the 100 ms a fast
// allocation may run unchecked.
constexpr auto kSandboxWatchEvery = 50ms;
// The process count's resource limit stands a little above the limit, so that a command holding
// as many as it may is seen going over it and ended, not left to retry its forks for ever.
constexpr std::int64_t kSandboxProcessSlack = 64;
// How long a command's own cgroup may take to empty after its processes were killed.
constexpr auto kSandboxCgroupDrain = 5s;

// `inner` is `outer` or lies below it.
bool sandboxPathWithin(const std::string& inner, const std::string& outer) {
    if (outer == "/") {
        return true;
    }
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
            inner[outer.size()] == '/');
}

void appendUnique(std::vector<std::string>& paths, std::string path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        paths.push_back(std::move(path));
    }
}

void sortShorterFirst(std::vector<std::string>& paths) {
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return a.size() < b.size();
    });
}

// Makes "~" in `folder` a link to `home`. Only a symbolic link is ever replaced: a real file or
// folder of that name is the person's and stays, and then there is no link.
void linkHome(const fs::path& folder, const fs::path& home) {
    const fs::path link = folder / "~";
    std::error_code error;
    const fs::file_status status = fs::symlink_status(link, error);
    if (fs::is_symlink(status)) {
        if (fs::read_symlink(link, error) == home && !error) {
            return;
        }
        fs::remove(link, error);
    } else if (fs::exists(status)) {
        return;
    }
    fs::create_symlink(home, link, error);
}

// The file that /etc/resolv.conf stands for: itself, or where its links lead (read as written,
// relative ones from their own folder).
fs::path sandboxResolverPath() {
    fs::path path = "/etc/resolv.conf";
    for (int hop = 0; hop < 8; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) {
            break;
        }
        const fs::path target = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
    }
    return path;
}

// A file by its device and inode.
using SandboxInode = std::pair<dev_t, ino_t>;

// What the processes of a sandbox hold: their tasks (threads included) and, at most, their
// memory: the resident pages of their own and of shared memory, a page they share counted for
// each of them, and the memory files (memfd) they hold open, each once, in bytes by inode.
struct SandboxUsage {
    std::int64_t tasks = 0;
    std::int64_t bytes = 0;
    std::vector<std::string> processes;
    std::map<SandboxInode, std::int64_t> memoryFds;

    std::int64_t memoryFdBytes() const {
        std::int64_t sum = 0;
        for (const auto& [inode, bytes] : memoryFds) {
            sum += bytes;
        }
        return sum;
    }
};

// A few lines of a /proc file read whole with one call: a stream throws when the process ends
// while it reads. Empty when it can't be read.
std::string sandboxProcFile(const std::string& path, std::size_t most) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text(most, '\0');
    const ssize_t got = file ? ::read(file.get(), text.data(), text.size()) : -1;
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

// The kB figure of `key` ("RssAnon:") in a /proc status or smaps text, in bytes; 0 without it.
std::int64_t sandboxKilobytes(std::string_view text, std::string_view key) {
    for (std::size_t at = text.find(key); at != std::string_view::npos;
         at = text.find(key, at + 1)) {
        if (at == 0 || text[at - 1] == '\n') {
            return std::strtoll(std::string(text.substr(at + key.size(), 24)).c_str(), nullptr,
                                10) *
                   1024;
        }
    }
    return 0;
}

// The PID namespace `pid` is in, as its /proc link names it ("pid:[4026532…]"); empty when it
// can't be read.
std::string sandboxNamespace(pid_t pid) {
    char link[64];
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/pid";
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    return length > 0 && length < static_cast<ssize_t>(sizeof link)
               ? std::string(link, static_cast<std::size_t>(length))
               : std::string();
}

// The figure after `key` ("mnt_id:") in a /proc fdinfo text; empty without it.
std::string sandboxFdinfoField(std::string_view text, std::string_view key) {
    for (std::size_t at = text.find(key); at != std::string_view::npos;
         at = text.find(key, at + 1)) {
        if (at == 0 || text[at - 1] == '\n') {
            std::size_t from = at + key.size();
            while (from < text.size() && (text[from] == '\t' || text[from] == ' ')) {
                ++from;
            }
            std::size_t to = from;
            while (to < text.size() && text[to] >= '0' && text[to] <= '9') {
                ++to;
            }
            return std::string(text.substr(from, to - from));
        }
    }
    return {};
}

// The mount that every memory file (memfd) lives on, the kernel's own, by the id /proc's fdinfo
// gives it; empty when it can't be found.
const std::string& sandboxMemfdMount() {
    static const std::string id = [] {
        const UniqueFd probe(::memfd_create("tovin-probe", MFD_CLOEXEC));
        return probe
                   ? sandboxFdinfoField(
                         sandboxProcFile("/proc/self/fdinfo/" + std::to_string(probe.get()), 4096),
                         "mnt_id:")
                   : std::string();
    }();
    return id;
}

// The memory files (memfd) process `pid` of the PID namespace `space` holds open, into `held`:
// their pages belong to no file system of the sandbox's and stay while a descriptor holds them,
// mapped or not. A process can hide where its descriptors lead (made undumpable, its fd folder
// is root's) but not their list and fdinfo: each one on the memfd mount is taken from it for a
// moment (pidfd_getfd, allowed to the app as the owner of the sandbox's user namespace) to be
// measured.
void sandboxHeldMemoryFiles(const std::string& pid, const std::string& space,
                            std::map<SandboxInode, std::int64_t>& held) {
    const std::string& mount = sandboxMemfdMount();
    if (mount.empty()) {
        return;
    }
    const std::string folder = "/proc/" + pid + "/fdinfo/";
    DIR* list = ::opendir(folder.c_str());
    if (list == nullptr) {
        return;
    }
    const auto id = static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
    UniqueFd process;
    bool checked = false;
    while (const dirent* entry = ::readdir(list)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9' ||
            sandboxFdinfoField(sandboxProcFile(folder + entry->d_name, 512), "mnt_id:") != mount) {
            continue;
        }
        if (!checked) {
            checked = true;
            // Held, and still in the sandbox: not a process that took the id over since.
            process = openPidfd(id);
            if (process && sandboxNamespace(id) != space) {
                process.reset();
            }
        }
        if (!process) {
            break;
        }
        const int number = static_cast<int>(std::strtol(entry->d_name, nullptr, 10));
        const UniqueFd taken(
            static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), number, 0)));
        struct stat file {};
        if (taken && ::fstat(taken.get(), &file) == 0 && S_ISREG(file.st_mode)) {
            held[{file.st_dev, file.st_ino}] = static_cast<std::int64_t>(file.st_blocks) * 512;
        }
    }
    ::closedir(list);
}

// The tasks and memory of `root` and of every process below it, those of the PID namespace
// `space` with the memory files they hold. Processes that end meanwhile are simply not counted.
SandboxUsage sandboxUsage(pid_t root, const std::string& space) {
    SandboxUsage usage;
    std::vector<std::string> pending = {std::to_string(root)};
    std::string child;
    while (!pending.empty() && usage.tasks <= CommandSandbox::processLimit * 64) {
        const std::string pid = std::move(pending.back());
        pending.pop_back();
        // File pages can be given back; anonymous and shared memory pages (MAP_SHARED, System V,
        // memfd, files of a tmpfs mapped) cannot.
        const std::string status = sandboxProcFile("/proc/" + pid + "/status", 4096);
        usage.bytes += sandboxKilobytes(status, "RssAnon:") + sandboxKilobytes(status, "RssShmem:");
        if (!space.empty()) {
            sandboxHeldMemoryFiles(pid, space, usage.memoryFds);
        }
        usage.processes.push_back(pid);
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + pid + "/task", error)) {
            ++usage.tasks;
            std::ifstream file(task.path() / "children");
            while (file >> child) {
                pending.push_back(child);
            }
        }
    }
    return usage;
}

// What the watch counts whole, apart from the processes: the files of the sandbox's tmpfs mounts,
// the memory files its processes hold open and, when its table is read, the System V segments.
// A mapping of one of them is not counted again in the process that maps it.
struct SandboxCountedWhole {
    const std::vector<dev_t>& devices;
    const std::map<SandboxInode, std::int64_t>& memoryFiles;
    bool segments = false;

    bool empty() const { return devices.empty() && memoryFiles.empty() && !segments; }
};

// What a process's counted-whole mappings add to its rollup's shared figure: their proportional
// pages less the private copies made of them.
std::int64_t sandboxCountedMappingBytes(const std::string& pid,
                                        const SandboxCountedWhole& counted) {
    std::istringstream maps(host::procFile("/proc/" + pid + "/smaps").value_or(std::string()));
    std::string line;
    bool onCounted = false;
    std::int64_t proportional = 0;
    std::int64_t anonymous = 0;
    std::int64_t bytes = 0;
    const auto leaveMapping = [&] {
        if (onCounted) {
            bytes += std::max<std::int64_t>(0, proportional - anonymous);
        }
    };
    while (std::getline(maps, line)) {
        // A mapping starts with its address range; its figures follow, one a line.
        const auto dash = line.find('-');
        const auto blank = line.find(' ');
        if (dash != std::string::npos && blank != std::string::npos && dash < blank) {
            leaveMapping();
            std::istringstream fields(line);
            std::string range, permissions, offset, device, path;
            ino_t inode = 0;
            fields >> range >> permissions >> offset >> device >> inode >> path;
            unsigned major = 0;
            unsigned minor = 0;
            const bool parsed = std::sscanf(device.c_str(), "%x:%x", &major, &minor) == 2;
            const dev_t on = makedev(major, minor);
            // A System V segment's mapping is named after its key: "/SYSV0000002a (deleted)".
            onCounted = parsed && (std::find(counted.devices.begin(), counted.devices.end(), on) !=
                                       counted.devices.end() ||
                                   counted.memoryFiles.contains({on, inode}) ||
                                   (counted.segments && path.starts_with("/SYSV")));
            proportional = 0;
            anonymous = 0;
        } else if (line.starts_with("Pss:")) {
            proportional = sandboxKilobytes(line, "Pss:");
        } else if (line.starts_with("Anonymous:")) {
            anonymous = sandboxKilobytes(line, "Anonymous:");
        }
    }
    leaveMapping();
    return bytes;
}

// A process's share of anonymous and shared memory: a page it shares with others counted once
// among them, and the mapped pages of what `counted` counts whole left out. Walks the process's
// page tables: only for a sum that may be over budget. The rollup and the mappings are read one
// after the other, so a process that forks or whose sharer ends meanwhile has its pages counted
// by other shares in each: they are read again until the rollup holds still around the mappings.
// A process that has ended holds nothing.
std::int64_t sandboxProportionalBytes(const std::string& pid, const SandboxCountedWhole& counted) {
    const std::string path = "/proc/" + pid + "/smaps_rollup";
    std::string rollup = sandboxProcFile(path, 4096);
    std::int64_t bytes = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!rollup.starts_with("Pss:") && rollup.find("\nPss:") == std::string::npos) {
            return 0;
        }
        const std::int64_t shared = sandboxKilobytes(rollup, "Pss_Shmem:");
        bytes = sandboxKilobytes(rollup, "Pss_Anon:") + shared;
        if (shared == 0 || counted.empty()) {
            return bytes;
        }
        bytes = std::max<std::int64_t>(0, bytes - sandboxCountedMappingBytes(pid, counted));
        std::string after = sandboxProcFile(path, 4096);
        if (sandboxKilobytes(after, "Pss_Shmem:") == shared) {
            return bytes;
        }
        rollup = std::move(after);
    }
    return bytes;
}

// The sandbox's writable tmpfs mounts (its /tmp and /dev/shm), found once bubblewrap has made
// them and held open: what their files hold counts against the memory budget while the command
// runs, and can still be read once it has ended.
class SandboxMemoryFiles {
  public:
    // Finds them in the mount table of the sandbox's first process; false while that process is
    // still making them (its root is made read-only last).
    bool find(pid_t init) {
        if (found_) {
            return true;
        }
        const std::string base = "/proc/" + std::to_string(init);
        std::ifstream table(base + "/mountinfo");
        std::string line;
        std::vector<std::pair<std::string, dev_t>> writable;
        bool rootReadOnly = false;
        while (std::getline(table, line)) {
            const auto dash = line.find(" - ");
            if (dash == std::string::npos) {
                continue;
            }
            std::istringstream before(line.substr(0, dash));
            std::istringstream after(line.substr(dash + 3));
            std::string id, parent, device, root, point, options, type;
            before >> id >> parent >> device >> root >> point >> options;
            after >> type;
            const bool readOnly = options == "ro" || options.starts_with("ro,");
            if (point == "/") {
                rootReadOnly = readOnly;
            }
            unsigned major = 0;
            unsigned minor = 0;
            if (type == "tmpfs" && !readOnly &&
                std::sscanf(device.c_str(), "%u:%u", &major, &minor) == 2) {
                writable.emplace_back(sandboxUnescaped(point), makedev(major, minor));
            }
        }
        if (!rootReadOnly) {
            return false;
        }
        for (const auto& [point, device] : writable) {
            UniqueFd mount(
                ::open((base + "/root" + point).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            struct stat made {};
            // Only the mount itself: whatever else that path might lead to now is not counted.
            if (mount && ::fstat(mount.get(), &made) == 0 && made.st_dev == device) {
                mounts_.push_back(std::move(mount));
                devices_.push_back(device);
            }
        }
        found_ = true;
        return true;
    }

    // What their files hold now, in bytes.
    std::int64_t used() const {
        std::int64_t bytes = 0;
        for (const UniqueFd& mount : mounts_) {
            struct statfs figures {};
            if (::fstatfs(mount.get(), &figures) == 0) {
                bytes += static_cast<std::int64_t>(figures.f_blocks - figures.f_bfree) *
                         static_cast<std::int64_t>(figures.f_bsize);
            }
        }
        return bytes;
    }

    const std::vector<dev_t>& devices() const { return devices_; }

  private:
    // A mount point as the mount table writes it ("\040" for a blank).
    static std::string sandboxUnescaped(const std::string& point) {
        std::string out;
        for (std::size_t at = 0; at < point.size(); ++at) {
            if (point[at] == '\\' && at + 3 < point.size()) {
                out += static_cast<char>(std::strtol(point.substr(at + 1, 3).c_str(), nullptr, 8));
                at += 3;
            } else {
                out += point[at];
            }
        }
        return out;
    }

    std::vector<UniqueFd> mounts_;
    std::vector<dev_t> devices_;
    bool found_ = false;
};

// The tasks of every process in the PID namespace `space`, from a look at every process of the
// machine. Unlike a walk down the children lists, it cannot miss a process that is moved to the
// namespace's first process meanwhile (a fork bomb's processes are, all the time): one that
// lives through the look is counted.
std::int64_t sandboxNamespaceTasks(const std::string& space) {
    std::int64_t tasks = 0;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return 0;
    }
    while (const dirent* entry = ::readdir(processes)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (sandboxNamespace(pid) != space) {
            continue;
        }
        // The thread count is the 20th field of stat, the 18th after the name's closing bracket.
        // Read with one call: a stream throws when the process ends while it reads.
        char buffer[1024];
        const UniqueFd stat(::open((std::string("/proc/") + entry->d_name + "/stat").c_str(),
                                   O_RDONLY | O_CLOEXEC));
        const ssize_t got = stat ? ::read(stat.get(), buffer, sizeof buffer) : -1;
        if (got <= 0) {
            continue;
        }
        const std::string line(buffer, static_cast<std::size_t>(got));
        const auto name = line.rfind(')');
        if (name == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(name + 1));
        std::string field;
        for (int skipped = 0; skipped < 17; ++skipped) {
            fields >> field;
        }
        std::int64_t threads = 0;
        tasks += fields >> threads ? threads : 1;
    }
    ::closedir(processes);
    return tasks;
}

// The cgroup folder of `pid` once it is in a scope of its own (the "0::" line of its cgroups).
std::optional<fs::path> sandboxScope(pid_t pid) {
    std::istringstream file(
        host::procFile("/proc/" + std::to_string(pid) + "/cgroup").value_or(std::string()));
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("0::/") && line.ends_with(".scope")) {
            return fs::path("/sys/fs/cgroup") / line.substr(4);
        }
    }
    return std::nullopt;
}

// The count under `key` in a cgroup events file ("max 3", "oom_kill 1"); 0 when unreadable.
std::int64_t sandboxEvents(const fs::path& file, const std::string& key) {
    std::ifstream in(file);
    std::string name;
    std::int64_t value = 0;
    while (in >> name >> value) {
        if (name == key) {
            return value;
        }
    }
    return 0;
}

// A program's own report that an allocation was refused (the memory limit lets allocations fail
// rather than ending the program).
bool sandboxOutOfMemory(const std::string& output) {
    std::string folded = output;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* report : {"memoryerror", "cannot allocate memory", "out of memory",
                               "std::bad_alloc", "memory exhausted"}) {
        if (folded.find(report) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Reads bubblewrap's report on `fd` up to its sandbox's first process; nothing when it doesn't
// come in time.
std::optional<pid_t> sandboxChildPid(int fd) {
    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + kSandboxNetworkLimit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd polled{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&polled, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char chunk[512];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        report.append(chunk, static_cast<std::size_t>(got));
        if (const auto parsed = tryParseJson(report); parsed && parsed->is_object()) {
            break;
        }
    }
    const Json parsed = tryParseJson(report).value_or(Json());
    if (!parsed.is_object() || !parsed.contains("child-pid") ||
        !parsed["child-pid"].is_number_integer()) {
        return std::nullopt;
    }
    return static_cast<pid_t>(parsed["child-pid"].get<std::int64_t>());
}

// Waits for one byte on `fd` for at most the network's limit.
bool sandboxReady(int fd) {
    pollfd polled{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&polled, 1,
                  static_cast<int>(std::chrono::milliseconds(kSandboxNetworkLimit).count())) > 0 &&
           ::read(fd, &byte, 1) == 1;
}

// The first line of a small file; empty when it can't be read.
std::string sandboxFirstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

bool sandboxWriteFile(const fs::path& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.flush();
    return static_cast<bool>(file);
}

bool sandboxListHas(const std::string& list, const std::string& word) {
    std::istringstream words(list);
    std::string each;
    while (words >> each) {
        if (each == word) {
            return true;
        }
    }
    return false;
}

// Where the cgroup v2 hierarchy is mounted ("/sys/fs/cgroup", or "/sys/fs/cgroup/unified" beside
// the v1 controllers).
std::optional<fs::path> sandboxCgroupMount() {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) {
            continue;
        }
        std::istringstream before(line.substr(0, dash));
        std::istringstream after(line.substr(dash + 3));
        std::string id, parent, device, root, point, type;
        before >> id >> parent >> device >> root >> point;
        after >> type;
        if (type == "cgroup2" && root == "/") {
            return fs::path(point);
        }
    }
    return std::nullopt;
}

// A cgroup made for one command below the delegated one: its limits set before any process is
// in it, removed once it is empty again.
class SandboxCgroup {
  public:
    SandboxCgroup(const fs::path& parent, const CommandSandbox::Limits& limits) {
        static std::atomic<std::uint64_t> made = 0;
        folder_ = parent / ("tovin-command-" + std::to_string(::getpid()) + "-" +
                            std::to_string(made.fetch_add(1)));
        std::error_code error;
        if (!fs::create_directory(folder_, error) || error) {
            throw ProcessError("The command’s cgroup can’t be made in " + parent.string(),
                               error ? error : std::make_error_code(std::errc::file_exists));
        }
        // Everything in it ends together when the memory runs out; swap is no way around it.
        sandboxWriteFile(folder_ / "memory.oom.group", "1");
        sandboxWriteFile(folder_ / "memory.swap.max", "0");
        if (!sandboxWriteFile(folder_ / "memory.max", std::to_string(limits.memory)) ||
            // The sandbox's first process (its init) is counted too.
            !sandboxWriteFile(folder_ / "pids.max", std::to_string(limits.processes + 1))) {
            const std::error_code reason(errno, std::generic_category());
            remove();
            throw ProcessError("The command’s limits can’t be set in " + folder_.string(), reason);
        }
    }
    ~SandboxCgroup() {
        kill();
        const auto deadline = std::chrono::steady_clock::now() + kSandboxCgroupDrain;
        while (sandboxListHas(sandboxFirstLine(folder_ / "cgroup.events"), "1") &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        remove();
    }
    SandboxCgroup(const SandboxCgroup&) = delete;
    SandboxCgroup& operator=(const SandboxCgroup&) = delete;

    bool add(pid_t pid) { return sandboxWriteFile(folder_ / "cgroup.procs", std::to_string(pid)); }
    // Ends every process in it, wherever it went in the process tree.
    void kill() { sandboxWriteFile(folder_ / "cgroup.kill", "1"); }
    const fs::path& folder() const { return folder_; }

  private:
    void remove() {
        std::error_code ignored;
        fs::remove(folder_, ignored);
    }
    fs::path folder_;
};

// The IPv4 addresses of this machine's interfaces that a sandbox's network could reach through
// slirp4netns: all but the loopback ones, which are the sandbox's own inside it.
std::vector<std::string> sandboxHostAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) {
        return addresses;
    }
    for (ifaddrs* at = all; at != nullptr; at = at->ifa_next) {
        if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const in_addr address = reinterpret_cast<sockaddr_in*>(at->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == 127) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        appendUnique(addresses, text);
    }
    ::freeifaddrs(all);
    return addresses;
}

// One namespace of the sandbox's ("net", "ipc") and the user namespace that owns it, where it may
// be changed: a network's routes and devices, an IPC namespace's limits. The sandbox's processes
// are in a user namespace below that one, where none of that may be changed.
struct SandboxNamespace {
    UniqueFd space;
    UniqueFd owner;

    static std::optional<SandboxNamespace> of(pid_t sandbox, const std::string& kind) {
        SandboxNamespace found;
        found.space = UniqueFd(::open(("/proc/" + std::to_string(sandbox) + "/ns/" + kind).c_str(),
                                      O_RDONLY | O_CLOEXEC));
        if (!found.space) {
            return std::nullopt;
        }
        found.owner = UniqueFd(::ioctl(found.space.get(), NS_GET_USERNS));
        if (!found.owner) {
            return std::nullopt;
        }
        return found;
    }

    // Whether that owner is another user namespace than this process's own (as it is whenever
    // bubblewrap made one), which a helper must then enter.
    bool ownedElsewhere() const {
        struct stat owned {};
        struct stat own {};
        return ::fstat(owner.get(), &owned) != 0 || ::stat("/proc/self/ns/user", &own) != 0 ||
               owned.st_ino != own.st_ino || owned.st_dev != own.st_dev;
    }
};

// The descriptors a helper gets the two namespaces on.
constexpr int kSandboxOwnerFd = 5;
constexpr int kSandboxSpaceFd = 6;

// nsenter's arguments up to the program, for a helper that works in `entered`.
std::vector<std::string> sandboxEnter(const SandboxNamespace& entered, const std::string& kind) {
    std::vector<std::string> arguments;
    if (entered.ownedElsewhere()) {
        arguments = {"--user=/proc/self/fd/" + std::to_string(kSandboxOwnerFd),
                     "--preserve-credentials"};
    }
    arguments.push_back("--" + kind + "=/proc/self/fd/" + std::to_string(kSandboxSpaceFd));
    arguments.push_back("--");
    return arguments;
}

// Makes every address of `addresses` unreachable from the sandbox's network (the routes refuse
// them as the missing route to the host's loopback does). False when that couldn't be done.
bool sandboxRefuseHost(const SandboxNamespace& network, const std::vector<std::string>& addresses) {
    if (addresses.empty()) {
        return true;
    }
    std::string batch;
    for (const std::string& address : addresses) {
        batch += "route add prohibit " + address + "/32\n";
    }
    ChildProcess::Options options;
    options.executable = CommandSandbox::nsenter;
    options.descriptors = {{kSandboxOwnerFd, network.owner.get()},
                           {kSandboxSpaceFd, network.space.get()}};
    options.arguments = sandboxEnter(network, "net");
    options.arguments.insert(options.arguments.end(), {CommandSandbox::ip, "-batch", "-"});
    options.environmentMode = ChildProcess::EnvironmentMode::exact;
    options.input = ChildProcess::Stream::pipe();
    try {
        ChildProcess child(std::move(options));
        {
            UniqueFd input = child.takeInput();
            writeAll(input.get(), batch);
        }
        const auto end = child.waitUntil(std::chrono::steady_clock::now() + kSandboxNetworkLimit);
        if (!end) {
            child.signal(SIGKILL);
            return false;
        }
        return end->succeeded();
    } catch (const ProcessError&) {
        return false;
    }
}

// The System V shared memory of the sandbox's own IPC namespace. A segment keeps its pages while no
// process maps it (filled, then detached), so what the segments hold is read from the namespace's
// own table (/proc/sysvipc/shm shows the namespace of whoever opened it): a helper opens it from
// inside and the app takes that descriptor over (pidfd_getfd) and reads it again at each look.
// Before the command starts, the namespace's ceilings are set to the budget as well, so no
// segment and no sum of them is larger; where the table can't be taken that ceiling still holds.
class SandboxSharedSegments {
  public:
    // False when neither the table nor the ceilings could be had.
    bool prepare(pid_t init, std::int64_t budget) {
        const std::optional<SandboxNamespace> ipc = SandboxNamespace::of(init, "ipc");
        if (!ipc) {
            return false;
        }
        const std::int64_t page = std::max<long>(::sysconf(_SC_PAGESIZE), 1);
        ChildProcess::Options options;
        options.executable = CommandSandbox::nsenter;
        options.descriptors = {{kSandboxOwnerFd, ipc->owner.get()},
                               {kSandboxSpaceFd, ipc->space.get()}};
        options.arguments = sandboxEnter(*ipc, "ipc");
        options.arguments.insert(
            options.arguments.end(),
            {"/bin/sh", "-c",
             "limited=1\n"
             "{ echo \"$1\" > /proc/sys/kernel/shmmax && echo \"$2\" > /proc/sys/kernel/shmall; } "
             "2>/dev/null || limited=0\n"
             "exec 3</proc/sysvipc/shm\n"
             "echo \"$limited\"\n"
             "read _\n",
             "sh", std::to_string(budget), std::to_string((budget + page - 1) / page)});
        options.environmentMode = ChildProcess::EnvironmentMode::exact;
        options.input = ChildProcess::Stream::pipe();
        options.output = ChildProcess::Stream::pipe();
        try {
            ChildProcess helper(std::move(options));
            UniqueFd input = helper.takeInput();
            const UniqueFd output = helper.takeOutput();
            const UniqueFd handle = openPidfd(helper.pid());
            char answer[2] = {};
            pollfd ready{output.get(), POLLIN, 0};
            const bool opened =
                ::poll(&ready, 1,
                       static_cast<int>(std::chrono::milliseconds(kSandboxNetworkLimit).count())) >
                    0 &&
                ::read(output.get(), answer, sizeof answer) == 2 && answer[1] == '\n';
            limited_ = opened && answer[0] == '1';
            if (opened && handle) {
                table_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_getfd, handle.get(), 3, 0)));
            }
            input.reset();  // the helper ends
            if (!helper.waitUntil(std::chrono::steady_clock::now() + kSandboxNetworkLimit)) {
                helper.signal(SIGKILL);
            }
        } catch (const ProcessError&) {
            return false;
        }
        return table_ || limited_;
    }

    // Whether `used` counts the segments.
    bool counted() const { return static_cast<bool>(table_); }

    // What the segments hold now, resident or swapped out, in bytes; 0 without the table.
    std::int64_t used() const {
        if (!table_) {
            return 0;
        }
        std::string text;
        char chunk[16384];
        for (;;) {
            const ssize_t got =
                ::pread(table_.get(), chunk, sizeof chunk, static_cast<off_t>(text.size()));
            if (got <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(got));
        }
        std::istringstream lines(text);
        std::string line;
        std::getline(lines, line);
        // The columns by the heading's names: "rss" and "swap" where the kernel gives them, the
        // segment's size where it does not.
        std::vector<std::size_t> columns;
        {
            std::istringstream heading(line);
            std::string name;
            std::size_t size = 0;
            for (std::size_t at = 0; heading >> name; ++at) {
                if (name == "rss" || name == "swap") {
                    columns.push_back(at);
                } else if (name == "size") {
                    size = at;
                }
            }
            if (columns.empty()) {
                columns.push_back(size);
            }
        }
        std::int64_t bytes = 0;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string field;
            for (std::size_t at = 0; fields >> field; ++at) {
                if (std::find(columns.begin(), columns.end(), at) != columns.end()) {
                    bytes += std::strtoll(field.c_str(), nullptr, 10);
                }
            }
        }
        return bytes;
    }

  private:
    // Holds the namespace, and with it any segments left, until the run is over.
    UniqueFd table_;
    bool limited_ = false;
};

// The start of a sandbox: bubblewrap reports its first process and then waits until the app lets
// the command begin, so that the command's cgroup and its network are in place before any of its
// processes runs. With the network, slirp4netns is joined to the sandbox's network namespace and
// stays up until the sandbox has ended.
class SandboxStart {
  public:
    // Before bubblewrap starts: its ends of the pipes, and the resolver's settings written.
    explicit SandboxStart(bool network) {
        auto [infoRead, infoWrite] = makePipe();
        auto [blockRead, blockWrite] = makePipe();
        info_ = std::move(infoRead);
        block_ = std::move(blockWrite);
        childInfo_ = std::move(infoWrite);
        childBlock_ = std::move(blockRead);
        if (network) {
            auto [resolverRead, resolverWrite] = makePipe();
            writeAll(resolverWrite.get(), kSandboxResolver);
            childResolver_ = std::move(resolverRead);
        }
    }

    std::map<int, int> descriptors() const {
        std::map<int, int> given = {{kSandboxInfoFd, childInfo_.get()},
                                    {kSandboxBlockFd, childBlock_.get()}};
        if (childResolver_) {
            given[kSandboxResolverFd] = childResolver_.get();
        }
        return given;
    }

    // After bubblewrap started: the sandbox's first process, once bubblewrap reported it.
    std::optional<pid_t> sandbox() {
        childInfo_.reset();
        childBlock_.reset();
        childResolver_.reset();
        return sandboxChildPid(info_.get());
    }

    // Joins slirp4netns to the sandbox's network and shuts the host's own addresses out of it.
    // False when the network couldn't be made.
    bool connect(pid_t sandbox) {
        const std::optional<SandboxNamespace> network = SandboxNamespace::of(sandbox, "net");
        if (!network) {
            return false;
        }
        auto [readyRead, readyWrite] = makePipe();
        auto [exitRead, exitWrite] = makePipe();
        ChildProcess::Options options;
        options.executable = CommandSandbox::slirp4netns;
        // The host's loopback stays out of reach (no 10.0.2.2 → 127.0.0.1).
        options.arguments = {"--configure",      "--mtu=65520",  "--disable-host-loopback",
                             "--enable-sandbox", "--ready-fd=3", "--exit-fd=4"};
        if (network->ownedElsewhere()) {
            options.arguments.push_back("--userns-path=/proc/self/fd/" +
                                        std::to_string(kSandboxOwnerFd));
        }
        options.arguments.insert(
            options.arguments.end(),
            {"--netns-type=path", "/proc/self/fd/" + std::to_string(kSandboxSpaceFd), "tap0"});
        options.descriptors = {{3, readyWrite.get()},
                               {4, exitRead.get()},
                               {kSandboxOwnerFd, network->owner.get()},
                               {kSandboxSpaceFd, network->space.get()}};
        options.newSession = true;
        try {
            slirp_.emplace(std::move(options));
        } catch (const ProcessError&) {
            return false;
        }
        readyWrite.reset();
        exitRead.reset();
        exit_ = std::move(exitWrite);
        // Its other addresses would lead to the host as surely as its loopback.
        return sandboxReady(readyRead.get()) && sandboxRefuseHost(*network, sandboxHostAddresses());
    }

    // Lets the command begin. False when bubblewrap has gone.
    bool release() {
        try {
            writeAll(block_.get(), "1");
        } catch (const ProcessError&) {
            return false;
        }
        return true;
    }

    ~SandboxStart() {
        exit_.reset();  // slirp4netns ends once this end is closed
        if (slirp_ && !slirp_->waitUntil(std::chrono::steady_clock::now() + 5s)) {
            slirp_->signal(SIGKILL);
        }
    }

  private:
    UniqueFd info_;
    UniqueFd block_;
    UniqueFd childInfo_;
    UniqueFd childBlock_;
    UniqueFd childResolver_;
    UniqueFd exit_;
    std::optional<ChildProcess> slirp_;
};

// "4 GiB", "512 MiB", "1.5 KiB" never: a limit that is no whole number of MiB is given in bytes.
std::string sandboxBytesText(std::int64_t bytes) {
    constexpr std::int64_t kMiB = std::int64_t{1} << 20;
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    if (bytes > 0 && bytes % kGiB == 0) {
        return std::to_string(bytes / kGiB) + " GiB";
    }
    if (bytes > 0 && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

}  // namespace

bool CommandSandbox::userScopes() {
    static const bool answers = [] {
        ChildProcess::Options options;
        options.executable = "systemd-run";
        options.arguments = {"--user", "--scope", "--quiet", "--collect", "--", "/bin/true"};
        try {
            ChildProcess probe(std::move(options));
            const auto end = probe.waitUntil(std::chrono::steady_clock::now() + 5s);
            return end && end->succeeded();
        } catch (const ProcessError&) {
            return false;
        }
    }();
    return answers;
}

std::optional<fs::path> CommandSandbox::delegatedCgroup() {
    static const std::optional<fs::path> found = []() -> std::optional<fs::path> {
        const std::optional<fs::path> mount = sandboxCgroupMount();
        if (!mount) {
            return std::nullopt;
        }
        std::ifstream file("/proc/self/cgroup");
        std::string line;
        std::optional<fs::path> own;
        while (std::getline(file, line)) {
            if (line.starts_with("0::/")) {
                own = *mount / line.substr(4);
            }
        }
        // Processes move into a child only through the parent's cgroup.procs, which must be ours
        // to write as well.
        if (!own || ::access(own->c_str(), W_OK) != 0 ||
            ::access((*own / "cgroup.procs").c_str(), W_OK) != 0 ||
            ::access((*own / "cgroup.subtree_control").c_str(), W_OK) != 0) {
            return std::nullopt;
        }
        const auto handsDown = [&] {
            const std::string control = sandboxFirstLine(*own / "cgroup.subtree_control");
            return sandboxListHas(control, "memory") && sandboxListHas(control, "pids");
        };
        if (!handsDown()) {
            // Refused while this cgroup holds processes itself, as a delegated one mostly does.
            sandboxWriteFile(*own / "cgroup.subtree_control", "+memory +pids");
        }
        return handsDown() ? own : std::nullopt;
    }();
    return found;
}

bool CommandSandbox::offers(LimitWay way) {
    switch (way) {
        case LimitWay::userScope:
            return userScopes();
        case LimitWay::ownCgroup:
            return delegatedCgroup().has_value();
        case LimitWay::automatic:
        case LimitWay::watch:
            return true;
    }
    return false;
}

CommandSandbox::LimitWay CommandSandbox::chosenWay() {
    if (userScopes()) {
        return LimitWay::userScope;
    }
    return delegatedCgroup() ? LimitWay::ownCgroup : LimitWay::watch;
}

std::string CommandSandbox::processesStopped(std::int64_t limit) {
    return "stopped: more than " + std::to_string(limit) + " processes";
}

std::string CommandSandbox::memoryStopped(std::int64_t bytes) {
    return "stopped: more than " + sandboxBytesText(bytes) + " of memory";
}

Clock& CommandSandbox::defaultClock() {
    return SystemClock::shared();
}

std::string CommandSandbox::realPath(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) {
        resolved = path.lexically_normal();
    }
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::vector<std::string> CommandSandbox::arguments(const fs::path& workspace,
                                                   const std::vector<fs::path>& readable,
                                                   const std::vector<fs::path>& writable,
                                                   bool network, std::int64_t temporaryBytes) {
    const std::string home = realPath(workspace);
    std::vector<std::string> writePaths = {home};
    for (const auto& folder : writable) {
        appendUnique(writePaths, realPath(folder));
    }
    std::vector<std::string> readPaths;
    std::vector<fs::path> readCandidates = {CommandToolkit::python()};
    readCandidates.insert(readCandidates.end(), readable.begin(), readable.end());
    for (const auto& folder : readCandidates) {
        std::string path = realPath(folder);
        const bool writableAnyway =
            std::any_of(writePaths.begin(), writePaths.end(),
                        [&](const std::string& outer) { return sandboxPathWithin(path, outer); });
        if (!writableAnyway) {
            appendUnique(readPaths, std::move(path));
        }
    }
    sortShorterFirst(readPaths);
    sortShorterFirst(writePaths);

    // No capability even when the app runs as root: a command could lift its own limits with one.
    // No user namespace of its own inside: in one, a command could mount a tmpfs of its own,
    // outside the budget.
    std::vector<std::string> out = {"--die-with-parent",
                                    "--new-session",
                                    "--unshare-all",
                                    "--unshare-user",
                                    "--disable-userns",
                                    "--cap-drop",
                                    "ALL",
                                    "--info-fd",
                                    std::to_string(kSandboxInfoFd),
                                    "--block-fd",
                                    std::to_string(kSandboxBlockFd)};
    const std::string temporary = realPath(fs::temp_directory_path());
    out.insert(out.end(), {"--ro-bind", "/usr",
                           "/usr",  //
                           "--symlink", "usr/bin",
                           "/bin",  //
                           "--symlink", "usr/sbin",
                           "/sbin",  //
                           "--symlink", "usr/lib",
                           "/lib",  //
                           "--symlink", "usr/lib64",
                           "/lib64",  //
                           "--ro-bind", "/etc",
                           "/etc",  //
                           "--proc",    "/proc",     "--dev", "/dev"});
    // Every place a command can write to memory has the budget's size: /dev/shm (bubblewrap's
    // /dev is a tmpfs of half the machine's memory, so it gets a tmpfs of its own, and /dev
    // itself is made read-only) and /tmp. What they hold counts against the budget with the
    // processes' memory.
    out.insert(out.end(),
               {"--size", std::to_string(temporaryBytes), "--tmpfs", "/dev/shm", "--remount-ro",
                "/dev", "--size", std::to_string(temporaryBytes), "--tmpfs", temporary});
    if (network) {
        // Where /etc/resolv.conf leads, which may be outside /etc (systemd-resolved's stub).
        const fs::path resolver = sandboxResolverPath();
        const std::string folder = resolver.parent_path().string();
        if (!sandboxPathWithin(folder, "/etc") && !sandboxPathWithin(folder, "/usr")) {
            out.insert(out.end(), {"--dir", folder});
        }
        out.insert(out.end(),
                   {"--ro-bind-data", std::to_string(kSandboxResolverFd), resolver.string()});
    }

    const auto mount = [&](const auto& keep) {
        for (const auto& path : readPaths) {
            if (keep(path)) {
                out.insert(out.end(), {"--ro-bind-try", path, path});
            }
        }
        for (const auto& path : writePaths) {
            if (keep(path)) {
                out.insert(out.end(), {path == home ? "--bind" : "--bind-try", path, path});
            }
        }
    };
    // Folders no command sees whole: the app's own, and the driver's with the agent browser's
    // profiles. Each is covered when a given folder would show it.
    std::vector<std::string> covered;
    for (const fs::path& folder :
         {AppPaths::current().applicationSupport(),
          AppPaths::current().applicationSupport().parent_path() / "TovinDriver"}) {
        const std::string hidden = realPath(folder);
        std::error_code error;
        const auto shows = [&](const std::string& path) { return sandboxPathWithin(hidden, path); };
        if (fs::is_directory(hidden, error) &&
            (std::any_of(readPaths.begin(), readPaths.end(), shows) ||
             std::any_of(writePaths.begin(), writePaths.end(), shows))) {
            covered.push_back(hidden);
        }
    }
    const auto inside = [&](const std::string& path) {
        return std::any_of(covered.begin(), covered.end(), [&](const std::string& hidden) {
            return path != hidden && sandboxPathWithin(path, hidden);
        });
    };
    mount([&](const std::string& path) { return !inside(path); });
    for (const std::string& hidden : covered) {
        out.insert(out.end(), {"--tmpfs", hidden});
    }
    mount(inside);
    // The covers and the sandbox's root (a tmpfs too) take no files: mounted on, made read-only.
    for (const std::string& hidden : covered) {
        out.insert(out.end(), {"--remount-ro", hidden});
    }
    out.insert(out.end(), {"--remount-ro", "/"});
    return out;
}

namespace {

// The calls of one architecture's numbers that refuse: each of `calls`, and with `x32` every call
// of the x32 numbering. The block loads the call's number and ends allowing or refusing.
void sandboxRefusing(std::vector<sock_filter>& out, const std::vector<unsigned>& calls, bool x32) {
    constexpr unsigned refuse = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
    out.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    const auto checks = static_cast<unsigned char>(calls.size() + (x32 ? 1 : 0));
    unsigned char left = checks;
    if (x32) {
        out.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, left--, 0));
    }
    for (const unsigned call : calls) {
        out.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, left--, 0));
    }
    out.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    out.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
}

// The seccomp program (for bubblewrap's --seccomp) that refuses the calls whose memory no count
// without a cgroup sees: memory files (memfd_create, memfd_secret), which a command could queue in
// a socket as descriptors in flight, held by no process; and System V message queues (msgget),
// held by the kernel alone. Both fail as calls the kernel doesn't have, so programs that can go
// without them (a temporary file instead) do. Every other memory a command can hold is a process's
// own, a file of its size-limited /tmp or /dev/shm (in flight too), or a segment the watch reads.
std::string sandboxSeccompProgram() {
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
#if defined(__x86_64__)
    std::vector<sock_filter> native;
    sandboxRefusing(native, {319 /* memfd_create */, 447 /* memfd_secret */, 68 /* msgget */},
                    true);
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0,
                               static_cast<unsigned char>(native.size())));
    program.insert(program.end(), native.begin(), native.end());
    // 32-bit programs: their own numbers, and the multiplexer that also reaches message queues.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    sandboxRefusing(
        program, {356 /* memfd_create */, 447 /* memfd_secret */, 399 /* msgget */, 117 /* ipc */},
        false);
#elif defined(__aarch64__)
    std::vector<sock_filter> native;
    sandboxRefusing(native, {279 /* memfd_create */, 447 /* memfd_secret */, 186 /* msgget */},
                    false);
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_AARCH64, 0,
                               static_cast<unsigned char>(native.size())));
    program.insert(program.end(), native.begin(), native.end());
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
#else
#error "the sandbox's seccomp program knows no call numbers of this architecture"
#endif
    return std::string(reinterpret_cast<const char*>(program.data()),
                       program.size() * sizeof(sock_filter));
}

// A pipe's end to read sandboxSeccompProgram from, whole; none when it couldn't be written.
UniqueFd sandboxSeccompPipe() {
    auto [read, write] = makePipe();
    const std::string program = sandboxSeccompProgram();
    if (::write(write.get(), program.data(), program.size()) !=
        static_cast<ssize_t>(program.size())) {
        return UniqueFd();
    }
    return std::move(read);
}

// Which of its limits a command crossed, if any.
enum class SandboxCrossed { none, processes, memory };

// How the sandbox is started: bubblewrap (under systemd-run for a user scope) with `sandboxed`,
// its arguments, in `workingFolder`, then the command in zsh (under prlimit for the watch), in an
// environment of its own whose home is `home`; all it writes goes to `output`.
ChildProcess::Options sandboxLaunch(const std::string& command, const fs::path& home,
                                    const fs::path& workingFolder,
                                    std::vector<std::string> sandboxed,
                                    CommandSandbox::LimitWay way,
                                    const CommandSandbox::Limits& limits, CommandOutput& output) {
    const fs::path shortcuts = CommandToolkit::shortcuts(home);
    const std::string toolkit = CommandSandbox::realPath(CommandToolkit::python());
    const fs::path library = home / "lib";
    ChildProcess::Options options;
    options.environmentMode = ChildProcess::EnvironmentMode::exact;
    options.environment = {
        {"PATH", shortcuts.string() + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
        {"HOME", home.string()},
        {"TMPDIR", (home / "tmp").string() + "/"},
        {"TMPPREFIX", (home / "tmp" / "zsh").string()},
        {"LANG", "C.UTF-8"},
        {"PYTHONPATH", library.string() + ":" + toolkit},
        {"PIP_TARGET", library.string()},
        {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
        {"MPLCONFIGDIR", (home / "tmp").string()},
        {"NODE_PATH", (home / "node_modules").string()},
    };
    if (way == CommandSandbox::LimitWay::userScope) {
        // systemd-run reaches the user manager through these; the command never sees them.
        options.executable = "systemd-run";
        options.arguments = {"--user",  "--scope",
                             "--quiet", "--collect",
                             "-p",      "TasksMax=" + std::to_string(limits.processes),
                             "-p",      "MemoryMax=" + std::to_string(limits.memory),
                             "-p",      "MemorySwapMax=0",
                             "--",      CommandSandbox::bubblewrap};
        for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
            if (const char* value = std::getenv(name)) {
                options.environment[name] = value;
                sandboxed.insert(sandboxed.end(), {"--unsetenv", name});
            }
        }
    } else {
        options.executable = CommandSandbox::bubblewrap;
    }
    options.arguments.insert(options.arguments.end(), sandboxed.begin(), sandboxed.end());
    if (way == CommandSandbox::LimitWay::watch) {
        // No cgroup counts what the kernel holds for the command: the calls that make such
        // memory are refused (see sandboxSeccompProgram).
        options.arguments.insert(options.arguments.end(),
                                 {"--seccomp", std::to_string(kSandboxSeccompFd)});
    }
    options.arguments.insert(options.arguments.end(), {"--chdir", workingFolder.string(), "--"});
    if (way == CommandSandbox::LimitWay::watch) {
        // Set inside the sandbox, so the process count is the sandbox's own user namespace's. The
        // address space holds one process to the whole budget at once; the watch holds them all.
        options.arguments.insert(
            options.arguments.end(),
            {"/usr/bin/prlimit",
             "--nproc=" + std::to_string(limits.processes + kSandboxProcessSlack),
             "--as=" + std::to_string(limits.memory), "--"});
    }
    options.arguments.insert(options.arguments.end(), {"/bin/zsh", "-f", "-c", command});
    options.input = ChildProcess::Stream::null();
    options.output =
        ChildProcess::Stream::read([&output](std::string_view bytes) { output.append(bytes); });
    options.errorToOutput = true;
    // bubblewrap and the sandbox's first process (the namespace's init) share this group until
    // the init starts the command's own session; SIGKILL to the group ends them both.
    options.newSession = true;
    return options;
}

// What a command that never ran is told: its sandbox (or its network) couldn't be set up.
CommandResult sandboxNotSetUp(bool network) {
    return CommandResult{1,
                         network ? "The sandbox’s network couldn’t be set up, so the command "
                                   "didn’t run."
                                 : "The sandbox couldn’t be set up, so the command didn’t run.",
                         false};
}

// One look of the limits' watch at the sandbox that bubblewrap `pid` started, whose first process
// is `first` in the namespace `space`: the limit it crossed, if any. With the watch, the processes
// and the memory they use or hold (files, memory files, segments) are counted; with a cgroup, the
// kernel's events of its `scope` (found on the first look that can) are read.
SandboxCrossed sandboxLook(CommandSandbox::LimitWay way, pid_t pid, pid_t first,
                           const std::string& space, const CommandSandbox::Limits& limits,
                           std::optional<fs::path>& scope, SandboxMemoryFiles& memoryFiles,
                           SandboxSharedSegments& segments) {
    const bool filesFound = memoryFiles.find(first);
    if (way != CommandSandbox::LimitWay::watch) {
        scope = scope ? scope : sandboxScope(pid);
        if (scope && sandboxEvents(*scope / "pids.events", "max") > 0) {
            return SandboxCrossed::processes;
        }
        if (scope && sandboxEvents(*scope / "memory.events", "oom_kill") > 0) {
            return SandboxCrossed::memory;
        }
        return SandboxCrossed::none;
    }
    const SandboxUsage usage = sandboxUsage(pid, space);
    // The walk counts bubblewrap too; the namespace's count is the sandbox's alone.
    const std::int64_t tasks =
        std::max(usage.tasks - 1, space.empty() ? 0 : sandboxNamespaceTasks(space));
    // Memory no process needs to map: files, memory files, segments.
    const std::int64_t held =
        (filesFound ? memoryFiles.used() : 0) + usage.memoryFdBytes() + segments.used();
    if (tasks > limits.processes) {
        return SandboxCrossed::processes;
    }
    if (usage.bytes + held >= limits.memory) {
        // At most that much: shared pages may be counted more than once, once for what holds
        // them and once for each mapping of it. The exact sum is worth its cost only here.
        const SandboxCountedWhole counted{memoryFiles.devices(), usage.memoryFds,
                                          segments.counted()};
        std::int64_t exact = held;
        for (const std::string& process : usage.processes) {
            exact += sandboxProportionalBytes(process, counted);
        }
        if (exact >= limits.memory) {
            return SandboxCrossed::memory;
        }
    }
    return SandboxCrossed::none;
}

// The command's result: its output, and where a limit stopped it, which one. A command that
// failed having been refused memory, or having filled what it may write to before the watch saw
// it, was stopped by the memory limit too.
CommandResult sandboxResult(std::string text, SandboxCrossed crossed, bool timedOut, int status,
                            const CommandSandbox::Limits& limits, std::int64_t heldBytes) {
    std::string stopped;
    if (crossed == SandboxCrossed::processes) {
        stopped = CommandSandbox::processesStopped(limits.processes);
    } else if (crossed == SandboxCrossed::memory ||
               (!timedOut && status != 0 &&
                (sandboxOutOfMemory(text) || heldBytes >= limits.memory))) {
        stopped = CommandSandbox::memoryStopped(limits.memory);
    }
    if (!stopped.empty()) {
        if (!text.empty() && text.back() != '\n') {
            text += '\n';
        }
        text += stopped;
    }
    return CommandResult{status, std::move(text), timedOut};
}

}  // namespace

// The command in its sandbox, stage by stage: the workspace made ready, the sandbox started and
// held until its cgroup, its segments' budget and its network are in place, then let go and
// watched (its time, its limits, a stop asked) until it ends; then its result.
CommandResult CommandSandbox::run(const std::string& command, const fs::path& workspace,
                                  const std::vector<fs::path>& readable,
                                  const std::vector<fs::path>& writable,
                                  const std::optional<fs::path>& directory, bool network,
                                  Clock::Duration timeout, std::stop_token stop, Clock& clock,
                                  const Limits& limits) {
    if (!offers(limits.way)) {
        throw std::invalid_argument("this machine does not offer the asked way to keep limits");
    }
    const LimitWay way = limits.way == LimitWay::automatic ? chosenWay() : limits.way;
    files::createPrivateDirectories(workspace);
    // An earlier command may have put a link where the app writes.
    files::makeRealDirectory(workspace / "tmp");
    const fs::path home = realPath(workspace);
    if (network && ::access(slirp4netns, X_OK) != 0) {
        return CommandResult{1, noNetwork, false};
    }
    fs::path workingFolder = home;
    if (directory) {
        workingFolder = realPath(*directory);
        linkHome(workingFolder, home);
    }
    std::optional<SandboxCgroup> cgroup;
    if (way == LimitWay::ownCgroup) {
        cgroup.emplace(*delegatedCgroup(), limits);
    }
    CommandOutput output;
    ChildProcess::Options options = sandboxLaunch(
        command, home, workingFolder, arguments(home, readable, writable, network, limits.memory),
        way, limits, output);
    SandboxStart start(network);
    options.descriptors = start.descriptors();
    // bubblewrap reads the program to its end before it starts the command.
    const UniqueFd seccomp = way == LimitWay::watch ? sandboxSeccompPipe() : UniqueFd();
    if (seccomp) {
        options.descriptors[kSandboxSeccompFd] = seccomp.get();
    } else if (way == LimitWay::watch) {
        return sandboxNotSetUp(network);
    }

    // Started from this thread, which waits below: bubblewrap's parent-death signal follows it.
    ChildProcess sandbox(std::move(options));
    // Once in its own session the init is out of the group, and bubblewrap's end reaches it only
    // through the parent-death signal; in the first milliseconds, while the init sets itself up,
    // that can miss it and leave the command running to its end. SIGKILL straight to the init
    // ends it, and with it every process in the sandbox (an init ignores SIGTERM).
    UniqueFd init;
    const auto endAll = [&] {
        if (cgroup) {
            cgroup->kill();
        }
        // bubblewrap first: whether it was still there is the answer, and once its init is gone
        // it ends of itself, and could be reaped before it was asked.
        const bool running = sandbox.signalGroup(SIGKILL);
        if (init) {
            signalThroughPidfd(init.get(), SIGKILL);
        }
        return running;
    };
    // Nothing of the command runs before its cgroup and its network are in place.
    const std::optional<pid_t> first = start.sandbox();
    std::string space;
    if (first) {
        init = openPidfd(*first);  // held waiting to be let go: the id is still its own
        space = sandboxNamespace(*first);
    }
    const bool held = first && (!cgroup || (cgroup->add(sandbox.pid()) && cgroup->add(*first)));
    // Where the kernel keeps the budget it charges segments to the command's cgroup; the watch
    // reads them, or at least holds them to the budget's size.
    SandboxSharedSegments segments;
    const bool ready = held && (way != LimitWay::watch || segments.prepare(*first, limits.memory));
    const bool connected = ready && (!network || start.connect(*first));
    if (!connected || !start.release()) {
        endAll();
        sandbox.wait();
        return sandboxNotSetUp(network);
    }
    // The limits' watch: on the real clock, whatever clock times the command.
    std::atomic<SandboxCrossed> crossed = SandboxCrossed::none;
    // Read by the watch while the command runs, and here once it has ended.
    SandboxMemoryFiles memoryFiles;
    std::atomic<bool> timedOut = false;
    std::jthread timer([&](std::stop_token cancelled) {
        // A command the watch has already ended (its processes may take a moment to go on a busy
        // machine) ended by its limit, not by its time.
        if (clock.sleepFor(timeout, cancelled) && crossed == SandboxCrossed::none && endAll()) {
            timedOut = true;
        }
    });
    std::jthread watch([&, pid = sandbox.pid()](std::stop_token done) {
        std::mutex mutex;
        std::condition_variable_any tick;
        std::optional<fs::path> scope = cgroup ? std::optional(cgroup->folder()) : std::nullopt;
        while (!done.stop_requested()) {
            const SandboxCrossed seen =
                sandboxLook(way, pid, *first, space, limits, scope, memoryFiles, segments);
            if (seen != SandboxCrossed::none) {
                crossed = seen;
                endAll();
                return;
            }
            std::unique_lock lock(mutex);
            tick.wait_for(lock, done, kSandboxWatchEvery, [] { return false; });
        }
    });
    std::stop_callback onStop(stop, [&] { endAll(); });
    const ProcessExit end = sandbox.wait();
    timer.request_stop();
    timer.join();
    watch.request_stop();
    watch.join();
    return sandboxResult(output.text(outputLimit), crossed, timedOut, end.shellStatus(), limits,
                         memoryFiles.used() + segments.used());
}

}  // namespace tovin
