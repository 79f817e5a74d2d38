#include "TovinPlatform/Files/CrashReport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "TovinPlatform/Files/ProblemLog.h"
#include "TovinPlatform/Files/StoreNotices.h"
#include "TovinPlatform/Paths/AbbreviatingHome.h"

namespace tovin::CrashReport {
namespace {

constexpr std::array crashSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Filled at install; read only by the handler.
int crashLogFd = -1;
std::array<char, PATH_MAX> crashLogPath{};
std::array<char, PATH_MAX> crashMarkPath{};

std::filesystem::path markBeside(const std::filesystem::path& log) {
    return log.parent_path() / "crashed";
}

std::filesystem::path logOrDefault(const std::filesystem::path& log) {
    return log.empty() ? ProblemLog::file() : log;
}

// What follows writes through a buffer on the stack, in the handler's thread.
class CrashLine {
  public:
    void text(const char* part) {
        for (; *part != '\0' && used_ < line_.size(); ++part) {
            line_[used_++] = *part;
        }
    }
    void number(unsigned long long value, unsigned base = 10, int width = 1) {
        std::array<char, 24> digits{};
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && count < static_cast<int>(digits.size()));
        for (; count < width; --width) {
            text("0");
        }
        while (count > 0) {
            const char one[2] = {digits[--count], '\0'};
            text(one);
        }
    }
    void writeTo(int fd) const {
        std::size_t written = 0;
        while (written < used_) {
            const ssize_t now = ::write(fd, line_.data() + written, used_ - written);
            if (now <= 0) {
                if (now < 0 && errno == EINTR) {
                    continue;
                }
                return;
            }
            written += static_cast<std::size_t>(now);
        }
    }

  private:
    std::array<char, 512> line_{};
    std::size_t used_ = 0;
};

const char* crashSignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "a fatal signal";
    }
}

// The UTC time as the problem log writes it, from the days since 1970 by arithmetic alone.
void crashTime(CrashLine& line) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long seconds = now.tv_sec;
    long long days = seconds / 86400;
    const long long inDay = seconds % 86400;
    days += 719468;
    const long long era = days / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shifted = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const long long month = shifted < 10 ? shifted + 3 : shifted - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    line.number(static_cast<unsigned long long>(year), 10, 4);
    line.text("-");
    line.number(static_cast<unsigned long long>(month), 10, 2);
    line.text("-");
    line.number(static_cast<unsigned long long>(day), 10, 2);
    line.text("T");
    line.number(static_cast<unsigned long long>(inDay / 3600), 10, 2);
    line.text(":");
    line.number(static_cast<unsigned long long>(inDay / 60 % 60), 10, 2);
    line.text(":");
    line.number(static_cast<unsigned long long>(inDay % 60), 10, 2);
    line.text("Z");
}

void onCrashSignal(int signal, siginfo_t* info, void* /*context*/) {
    const int savedErrno = errno;
    // The log as it is named now: it may have been moved to its older name since install.
    int fd = ::open(crashLogPath.data(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const bool opened = fd >= 0;
    if (!opened) {
        fd = crashLogFd;
    }
    CrashLine line;
    crashTime(line);
    line.text(" Tovin closed unexpectedly: ");
    line.text(crashSignalName(signal));
    line.text(" (signal ");
    line.number(static_cast<unsigned long long>(signal));
    line.text(")");
    // A fault's address; a signal sent by a process has none, but the sender.
    if (info->si_code > 0 && signal != SIGABRT) {
        line.text(" at address 0x");
        line.number(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
    }
    if (info->si_code <= 0) {
        line.text(", sent by process ");
        line.number(static_cast<unsigned long long>(info->si_pid));
    }
    line.text(", in thread ");
    line.number(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    std::array<char, 17> threadName{};
    if (::prctl(PR_GET_NAME, threadName.data(), 0, 0, 0) == 0) {
        line.text(" “");
        line.text(threadName.data());
        line.text("”");
    }
    if (::getpid() == ::syscall(SYS_gettid)) {
        line.text(" (the main thread)");
    }
    line.text("; backtrace:\n");
    if (fd >= 0) {
        line.writeTo(fd);
        std::array<void*, 64> frames{};
        const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
        ::backtrace_symbols_fd(frames.data(), count, fd);
    }
    if (opened) {
        ::close(fd);
    }
    if (const int mark = ::open(crashMarkPath.data(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        mark >= 0) {
        ::close(mark);
    }
    errno = savedErrno;
    // The action is back to the default (SA_RESETHAND): raised again, the signal ends the
    // process once this returns, as it would have without the handler. A fault returns to the
    // instruction that faulted, which faults again.
    ::raise(signal);
}

}  // namespace

void install(const std::filesystem::path& log) {
    const std::filesystem::path file = logOrDefault(log);
    const std::string path = file.string();
    const std::string mark = markBeside(file).string();
    if (path.size() >= crashLogPath.size() || mark.size() >= crashMarkPath.size()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // Loads the unwinder now: its first use may allocate, which a handler must not.
    std::array<void*, 4> warm{};
    ::backtrace(warm.data(), static_cast<int>(warm.size()));

    // The handler's stack, so that a thread that ran out of its own still gets a report.
    static std::array<char, 64 * 1024> alternateStack{};
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // Blocked while the fields change, so that no crash meanwhile reads half a path.
    sigset_t blocked{};
    sigset_t before{};
    sigemptyset(&blocked);
    for (const int signal : crashSignals) {
        sigaddset(&blocked, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
    if (crashLogFd >= 0) {
        ::close(crashLogFd);
    }
    crashLogFd = fd;
    std::memcpy(crashLogPath.data(), path.c_str(), path.size() + 1);
    std::memcpy(crashMarkPath.data(), mark.c_str(), mark.size() + 1);
    for (const int signal : crashSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::optional<std::filesystem::path> takeLastCrash(const std::filesystem::path& log) {
    const std::filesystem::path file = logOrDefault(log);
    std::error_code error;
    if (!std::filesystem::remove(markBeside(file), error) || error) {
        return std::nullopt;
    }
    return file;
}

void sayLastCrash(const std::filesystem::path& log) {
    const std::optional<std::filesystem::path> report = takeLastCrash(log);
    if (!report) {
        return;
    }
    StoreNotices::post(StoreNotices::Notice{
        .id = std::string(StoreNotices::lastRunCrashed),
        .text = "Tovin closed unexpectedly the last time it ran, and the tasks it was running "
                "then were stopped. The report of why is at the end of “" +
                report->filename().string() + "” in " +
                abbreviatingHome(report->parent_path().string()) + ".",
        .place = *report,
    });
}

}  // namespace tovin::CrashReport
