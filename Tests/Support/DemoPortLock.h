#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "Support/FileLock.h"

namespace tovin::test {

// The demo sites serve on one fixed port (the example mock scripts name it), and every test that
// starts them — in this build or another on the same machine — holds this lock while they run.
// A program that takes the port without the lock (a demo started by hand, a test of an older
// checkout) is waited for too, for a few minutes, so that the sites the test then starts are the
// ones its browser reaches; after that the test's own start fails and says the port is in use.
class DemoPortLock : public FileLock {
  public:
    static constexpr int port = 8765;

    DemoPortLock() : FileLock("/tmp/tovin-demo-port.lock", 0666) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (!free() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }

    // Whether a server could listen on the port now (as the demo sites do, with SO_REUSEADDR:
    // connections of an earlier server still closing do not count).
    static bool free() {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            return true;  // nothing to learn: the sites' own start will say
        }
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bound =
            ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
            errno != EADDRINUSE;
        ::close(socket);
        return bound;
    }
};

}  // namespace tovin::test
