#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tovin::test {

// A session bus of the test's own: a dbus-daemon that this program starts, whose address becomes
// DBUS_SESSION_BUS_ADDRESS before anything asks for the session bus, and that ends with the
// object (or with the program, whichever comes first).
class PrivateBus {
  public:
    PrivateBus() {
        int address[2];
        if (pipe(address) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(address[1], STDOUT_FILENO);
            close(address[0]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(address[1]);
        char c = 0;
        while (read(address[0], &c, 1) == 1 && c != '\n') {
            address_ += c;
        }
        close(address[0]);
        if (!address_.empty()) {
            setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        }
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

  private:
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace tovin::test
