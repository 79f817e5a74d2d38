#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "TovinPlatform/Process/UniqueFd.h"

namespace tovin {

// A pidfd: a handle on one process by its id, taken while that id is surely its own (a child not
// yet reaped, a process held waiting). Signals sent through it reach that process or none, never
// one that was given its id after it ended. Any thread; nothing blocks.

// Invalid when no process has that id any more.
inline UniqueFd openPidfd(pid_t pid) {
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// False when the process has ended or the handle is invalid.
inline bool signalThroughPidfd(int pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

}  // namespace tovin
