#pragma once

#include <string_view>
#include <utility>

namespace tovin {

// Owns one file descriptor and closes it when destroyed. Move-only; -1 means "none".
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Writes all of `bytes` to `fd`, retrying short writes and interruptions. Throws ProcessError with
// the system's reason (EPIPE when the reader is gone: SIGPIPE is ignored process-wide once any
// child process was started, so a dead reader is an error here, never the end of the app).
void writeAll(int fd, std::string_view bytes);

// Two ends of a new pipe, both close-on-exec: {read end, write end}. Throws ProcessError.
std::pair<UniqueFd, UniqueFd> makePipe();

}  // namespace tovin
