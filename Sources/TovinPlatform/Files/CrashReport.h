#pragma once

#include <filesystem>
#include <optional>

// What a crash leaves behind. When the process is ended by a fatal signal (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT), the signal, the thread it hit and a backtrace (with the names the
// program's libraries export) are added to the problem log, a mark is left beside it, and the
// signal then ends the process as it would have (its exit status and any core file are as
// without this). The next launch reads the mark and says that Tovin closed unexpectedly.
//
// The handler does only what a signal handler may: write(2), open(2) and the backtrace calls
// warmed up at install; nothing is allocated or locked.
namespace tovin::CrashReport {

// Installs the handler, writing to `log` (ProblemLog::file() when empty). The log is opened now
// (and again at the crash, where it was moved to its older name meanwhile). Main thread, early,
// once; a second call changes the log written to.
void install(const std::filesystem::path& log = {});

// The problem log a crash of the last run was written to, once: the mark left beside `log`
// (ProblemLog::file() when empty) is taken away. None when the last run ended otherwise.
std::optional<std::filesystem::path> takeLastCrash(const std::filesystem::path& log = {});

// Tells the person, where the last run crashed (takeLastCrash), that Tovin closed unexpectedly
// and where the report is (StoreNotices::lastRunCrashed, naming the log). Nothing otherwise.
void sayLastCrash(const std::filesystem::path& log = {});

}  // namespace tovin::CrashReport
