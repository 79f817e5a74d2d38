#pragma once

// A scripted peer on the far end of a stream (a pipe pair, a socket), on a thread of its own: for
// each message it reads (ended by `end`) it writes the next block of the script as it is, then an
// answer to the message's id, so that no call waits for an answer the script left out; once the
// script is used up it hangs up, and it reads on until the other end closes.

#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovin::fuzz {

class FuzzPeer {
  public:
    using Answer = std::function<std::string(std::int64_t id)>;

    // Takes `readFd` and `writeFd` (the same descriptor for a socket).
    FuzzPeer(int readFd, int writeFd, char end, std::vector<std::string> blocks, Answer answer)
        : readFd_(readFd), writeFd_(writeFd) {
        thread_ = std::thread([this, end, blocks = std::move(blocks), answer = std::move(answer)] {
            serve(end, blocks, answer);
        });
    }

    // The peer of the first client of the listening socket `listener` (which it takes).
    static std::unique_ptr<FuzzPeer> accepting(int listener, char end,
                                               std::vector<std::string> blocks, Answer answer) {
        std::unique_ptr<FuzzPeer> peer(new FuzzPeer);
        peer->readFd_ = peer->writeFd_ = -1;
        peer->thread_ = std::thread([peer = peer.get(), listener, end, blocks = std::move(blocks),
                                     answer = std::move(answer)] {
            peer->readFd_ = peer->writeFd_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            ::close(listener);
            if (peer->readFd_ >= 0) {
                peer->serve(end, blocks, answer);
            }
        });
        return peer;
    }

    ~FuzzPeer() {
        thread_.join();
        if (writeFd_ != readFd_ && writeFd_ >= 0) {
            ::close(writeFd_);
        }
        if (readFd_ >= 0) {
            ::close(readFd_);
        }
    }

    FuzzPeer(const FuzzPeer&) = delete;
    FuzzPeer& operator=(const FuzzPeer&) = delete;

    // The first number after `"id":` in a message, or 0.
    static std::int64_t idIn(std::string_view message) {
        const std::size_t at = message.find("\"id\":");
        std::int64_t id = 0;
        if (at != std::string_view::npos) {
            const char* begin = message.data() + at + 5;
            std::from_chars(begin, message.data() + message.size(), id);
        }
        return id;
    }

  private:
    FuzzPeer() = default;

    void serve(char end, const std::vector<std::string>& blocks, const Answer& answer) {
        std::string buffer;
        std::size_t next = 0;
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(readFd_, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(got));
            for (std::size_t stop; (stop = buffer.find(end)) != std::string::npos;) {
                const std::string message = buffer.substr(0, stop);
                buffer.erase(0, stop + 1);
                if (writeFd_ < 0) {
                    continue;
                }
                if (next == blocks.size()) {
                    hangUp();
                    continue;
                }
                write(blocks[next++]);
                write(answer(idIn(message)));
            }
        }
        hangUp();
    }

    void write(std::string_view bytes) {
        while (!bytes.empty() && writeFd_ >= 0) {
            const ssize_t put = ::write(writeFd_, bytes.data(), bytes.size());
            if (put <= 0) {
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
    }

    void hangUp() {
        if (writeFd_ < 0) {
            return;
        }
        if (writeFd_ == readFd_) {
            ::shutdown(writeFd_, SHUT_WR);
        } else {
            ::close(writeFd_);
        }
        writeFd_ = -1;
    }

    int readFd_ = -1;
    int writeFd_ = -1;
    std::thread thread_;
};

}  // namespace tovin::fuzz
