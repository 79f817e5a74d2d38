#pragma once

namespace tovin {

// How a child program ended: with an exit status of its own, or killed by a signal. The two are
// kept apart because "exited 9" and "killed by signal 9" mean different things.
struct ProcessExit {
    enum class Kind { exited, signalled };

    Kind kind = Kind::exited;
    int value = 0;  // the exit status, or the signal number

    static ProcessExit exited(int status) { return {Kind::exited, status}; }
    static ProcessExit signalled(int signal) { return {Kind::signalled, signal}; }

    bool succeeded() const { return kind == Kind::exited && value == 0; }
    // The status a shell would report: the exit status, or 128 plus the signal number.
    int shellStatus() const { return kind == Kind::exited ? value : 128 + value; }

    bool operator==(const ProcessExit&) const = default;
};

}  // namespace tovin
