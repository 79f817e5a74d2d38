#pragma once

// A program started for a test with pipes on the standard streams it asks for, and every wait on
// it bounded, so a broken bridge fails its test instead of hanging the run.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <sys/pidfd.h>
}

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/ProcFile.h"

extern char** environ;

namespace tovin::test {

inline std::string bridgeProgram() {
    return TOVIN_BRIDGE_PROGRAM;
}

// Bounds every wait of these tests; generous, since the sanitizer build is slow.
inline constexpr std::chrono::milliseconds kSpawnedPatience{30'000};

class SpawnedProgram {
  public:
    struct Options {
        std::vector<std::string> arguments;  // the first is the program's path
        // Changes to this process's environment: a value sets, nothing unsets.
        std::map<std::string, std::optional<std::string>> environment;
        bool pipeInput = false;
        bool pipeOutput = false;
        bool pipeError = false;
    };

    explicit SpawnedProgram(const Options& options) {
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            const auto equals = text.find('=');
            if (equals != std::string::npos) {
                variables[text.substr(0, equals)] = text.substr(equals + 1);
            }
        }
        for (const auto& [name, value] : options.environment) {
            if (value) {
                variables[name] = *value;
            } else {
                variables.erase(name);
            }
        }
        std::vector<std::string> environmentTexts;
        for (const auto& [name, value] : variables) {
            environmentTexts.push_back(name + "=" + value);
        }
        std::vector<char*> environmentPointers;
        for (auto& text : environmentTexts) {
            environmentPointers.push_back(text.data());
        }
        environmentPointers.push_back(nullptr);
        std::vector<std::string> argumentTexts = options.arguments;
        std::vector<char*> argumentPointers;
        for (auto& text : argumentTexts) {
            argumentPointers.push_back(text.data());
        }
        argumentPointers.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int childEnds[3] = {-1, -1, -1};
        const bool wanted[3] = {options.pipeInput, options.pipeOutput, options.pipeError};
        for (int stream = 0; stream < 3; ++stream) {
            if (!wanted[stream]) {
                continue;
            }
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                throw std::runtime_error("pipe");
            }
            const bool childReads = stream == 0;
            childEnds[stream] = childReads ? ends[0] : ends[1];
            ours_[stream] = childReads ? ends[1] : ends[0];
            posix_spawn_file_actions_adddup2(&actions, childEnds[stream], stream);
        }
        // The test's own signal mask and dispositions are not the child's business.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t empty;
        sigemptyset(&empty);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &empty);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const int failed = ::posix_spawn(&pid_, argumentPointers[0], &actions, &attributes,
                                         argumentPointers.data(), environmentPointers.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        for (int end : childEnds) {
            if (end >= 0) {
                ::close(end);
            }
        }
        if (failed != 0) {
            throw std::runtime_error(std::string("spawn: ") + std::strerror(failed));
        }
        exit_ = ::pidfd_open(pid_, 0);
    }

    ~SpawnedProgram() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            int ignored = 0;
            ::waitpid(pid_, &ignored, 0);
        }
        for (int fd : ours_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        if (exit_ >= 0) {
            ::close(exit_);
        }
    }

    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    pid_t pid() const { return pid_; }
    int input() const { return ours_[0]; }
    int output() const { return ours_[1]; }

    void closeInput() {
        ::close(ours_[0]);
        ours_[0] = -1;
    }

    void write(std::string_view bytes) {
        const char* data = bytes.data();
        std::size_t size = bytes.size();
        while (size > 0) {
            const ssize_t written = ::write(ours_[0], data, size);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                throw std::runtime_error("write to the program failed");
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
    }

    // Exactly `size` bytes of standard output; nothing when it ends or stays silent too long.
    std::optional<std::string> read(std::size_t size,
                                    std::chrono::milliseconds patience = kSpawnedPatience) {
        return readFrom(ours_[1], size, patience);
    }

    // One line of standard output, without its line feed.
    std::optional<std::string> readLine(std::chrono::milliseconds patience = kSpawnedPatience) {
        std::string line;
        for (;;) {
            auto byte = readFrom(ours_[1], 1, patience);
            if (!byte) {
                return std::nullopt;
            }
            if ((*byte)[0] == '\n') {
                return line;
            }
            line += *byte;
        }
    }

    // Standard error up to its end.
    std::string readAllError() {
        std::string text;
        while (auto byte = readFrom(ours_[2], 1, kSpawnedPatience)) {
            text += *byte;
        }
        return text;
    }

    // The exit status, or 128 plus the signal that ended it; nothing when it is still running.
    std::optional<int> wait(std::chrono::milliseconds patience = kSpawnedPatience) {
        if (status_) {
            return status_;
        }
        pollfd ended{exit_, POLLIN, 0};
        if (::poll(&ended, 1, static_cast<int>(patience.count())) <= 0) {
            return std::nullopt;
        }
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) {
            return std::nullopt;
        }
        status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        return status_;
    }

  private:
    static std::optional<std::string> readFrom(int fd, std::size_t size,
                                               std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::string bytes(size, '\0');
        std::size_t have = 0;
        while (have < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            const ssize_t got = ::read(fd, bytes.data() + have, size - have);
            if (got <= 0) {
                return std::nullopt;
            }
            have += static_cast<std::size_t>(got);
        }
        return bytes;
    }

    pid_t pid_ = -1;
    int exit_ = -1;
    int ours_[3] = {-1, -1, -1};
    std::optional<int> status_;
};

}  // namespace tovin::test
