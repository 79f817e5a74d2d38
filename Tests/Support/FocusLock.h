#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tovin::test {

// ctest runs each test in its own process, all on one X server: tests that move the input focus
// hold this lock (per display) so that they do not take the focus from one another.
class DriverFocusLock {
  public:
    DriverFocusLock() {
        const char* display = std::getenv("DISPLAY");
        std::string name = "/tmp/tovin-driver-focus";
        for (const char* c = display != nullptr ? display : ""; *c != '\0'; ++c) {
            name += (*c == ':' || *c == '/' || *c == '.') ? '_' : *c;
        }
        fd_ = ::open((name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_EX);
        }
    }
    ~DriverFocusLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    DriverFocusLock(const DriverFocusLock&) = delete;
    DriverFocusLock& operator=(const DriverFocusLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace tovin::test
