#include "Support/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tovin::test {

LoopbackPort LoopbackPort::refusing() {
    return LoopbackPort(false);
}

LoopbackPort LoopbackPort::silent() {
    return LoopbackPort(true);
}

LoopbackPort::LoopbackPort(bool listen) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        throw std::runtime_error("cannot make a socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // Bound, the port stays ours, so no other test can start listening on it meanwhile.
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (listen && ::listen(socket_, 8) != 0)) {
        ::close(socket_);
        throw std::runtime_error("cannot bind a loopback port");
    }
    port_ = ntohs(address.sin_port);
}

LoopbackPort::LoopbackPort(LoopbackPort&& other) noexcept
    : socket_(other.socket_), port_(other.port_) {
    other.socket_ = -1;
}

LoopbackPort::~LoopbackPort() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

std::string LoopbackPort::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace tovin::test
