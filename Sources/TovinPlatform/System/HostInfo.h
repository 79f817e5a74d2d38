#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

// What the machine says about itself: the physical memory, the memory free now, and a running
// process's arguments and start. The processor is described in Processor.h.
//
// Every function reads the system afresh, never throws and may be called from any thread.
namespace tovin::host {

// The physical memory in bytes, or nothing when the system cannot tell.
std::optional<std::uint64_t> physicalMemory();

// What the kernel's memory report (/proc/meminfo, or a file in its form) says, in bytes: the
// memory it manages ("MemTotal") and what new work can have without swapping ("MemAvailable").
// A figure the file lacks or writes unreadably is nothing; so are both when it cannot be read.
struct MemoryReport {
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
};
MemoryReport memoryReport(const std::filesystem::path& meminfo = "/proc/meminfo");

// The whole of a file under /proc (a process's stat, cgroup, smaps…), read with plain reads:
// nothing when it can't be opened or the read fails. A process that ends while its file is read
// fails the read (ESRCH), which a file stream's buffer would raise as an exception past the
// stream; a watch over processes that come and go meets that now and then.
std::optional<std::string> procFile(const std::filesystem::path& path);

// The arguments a running process was started with, from /proc/<pid>/cmdline; empty when the
// process is gone, ends while it is read, or belongs to no one this user may read. A program that
// rewrites its own command line as one blank-separated text gives one argument.
std::vector<std::string> processArguments(pid_t pid);

// When a running process started, in clock ticks since the machine booted (field 22 of
// /proc/<pid>/stat); with the pid it names that one process, however the pid is used again later.
// Nothing when the process is gone or cannot be read.
std::optional<std::uint64_t> processStartTime(pid_t pid);
// This boot's identity (/proc/sys/kernel/random/boot_id); empty when it cannot be read.
std::string bootId();

}  // namespace tovin::host
