// What the download benchmarks share: a loopback HTTP server on its own thread, a body of many
// megabytes made of one repeated block, and the process's resident memory.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace tovin::bench {

// Serves `server` on 127.0.0.1 from the constructor until the destructor, which stops it and
// joins its thread. The routes are registered before the server is handed over.
class LoopbackServing {
  public:
    explicit LoopbackServing(httplib::Server& server)
        : server_(server),
          port_(server.bind_to_any_port("127.0.0.1")),
          thread_([this] { server_.listen_after_bind(); }) {
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }
    ~LoopbackServing() {
        server_.stop();
        thread_.join();
    }
    LoopbackServing(const LoopbackServing&) = delete;
    LoopbackServing& operator=(const LoopbackServing&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server& server_;
    int port_;
    std::thread thread_;
};

// Answers with `total` bytes of `block` repeated, made as the client reads them, so the server's
// own memory does not grow with the body. `block` must outlive the response.
inline void streamRepeated(httplib::Response& response, std::size_t total, const std::string& block,
                           const char* contentType) {
    response.set_content_provider(
        total, contentType, [&block](std::size_t, std::size_t length, httplib::DataSink& sink) {
            sink.write(block.data(), std::min(length, block.size()));
            return true;
        });
}

// Resident kilobytes of this process: now ("VmRSS") or at the peak ("VmHWM").
inline long residentKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

// Starts the peak ("VmHWM") again from the resident size now.
inline void resetResidentPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace tovin::bench
