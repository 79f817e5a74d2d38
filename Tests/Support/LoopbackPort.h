#pragma once

#include <string>
#include <string_view>

namespace tovin::test {

// A port on 127.0.0.1 that is held open for the life of the object but never serves: either
// nothing listens on it (connections are refused at once) or something listens and never
// accepts, so a client connects, sends its request and waits for an answer that never comes.
class LoopbackPort {
  public:
    static LoopbackPort refusing();
    static LoopbackPort silent();

    ~LoopbackPort();
    LoopbackPort(LoopbackPort&& other) noexcept;
    LoopbackPort& operator=(LoopbackPort&&) = delete;
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;

  private:
    explicit LoopbackPort(bool listen);

    int socket_ = -1;
    int port_ = 0;
};

}  // namespace tovin::test
