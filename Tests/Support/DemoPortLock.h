#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tovin::test {

// The demo sites serve on one fixed port (the example mock scripts name it), and every test that
// starts them — in this build or another on the same machine — holds this lock while they run.
class DemoPortLock {
  public:
    DemoPortLock() {
        fd_ = ::open("/tmp/tovin-demo-port.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_EX);
        }
    }
    ~DemoPortLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    DemoPortLock(const DemoPortLock&) = delete;
    DemoPortLock& operator=(const DemoPortLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace tovin::test
