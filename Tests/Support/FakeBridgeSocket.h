#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace tovin::test {

// A stand-in for the bridge program's socket: a Unix-socket server that serves one client at a
// time (a new client drops the previous one, as the bridge does), answers the app's key line as the
// bridge answers a client it took, hands every request line to a script and writes back the lines
// the script returns.
class FakeBridgeSocket {
  public:
    // The lines to send back for one request (parsed; a line that is not JSON arrives as a string).
    using Script = std::function<std::vector<std::string>(const nlohmann::json& request)>;

    // Answers "hello" with {}, "open" with the next tab number from 12 up, everything else {}.
    static Script answerAll();
    // Never answers anything.
    static Script silent();

    explicit FakeBridgeSocket(std::filesystem::path path, Script script = answerAll());
    ~FakeBridgeSocket();
    FakeBridgeSocket(const FakeBridgeSocket&) = delete;
    FakeBridgeSocket& operator=(const FakeBridgeSocket&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void setScript(Script script);
    // Writes raw bytes to the current client.
    void send(const std::string& bytes);
    // Closes the current client's connection.
    void dropClient();
    // Every request line received so far, parsed, in order.
    std::vector<nlohmann::json> received() const;
    // Blocks until `count` requests have arrived (at most 10 s); false on time-out.
    bool waitForRequests(std::size_t count) const;
    std::size_t connections() const { return connections_; }
    // Blocks until the current client has hung up (at most 10 s); false on time-out.
    bool waitForHangUp() const;

  private:
    void serve();

    std::filesystem::path path_;
    int listener_ = -1;
    int client_ = -1;
    Script script_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<nlohmann::json> received_;
    std::atomic<std::size_t> connections_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace tovin::test
