#pragma once

#include "Support/TempDir.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace tovin::test {

// A private PulseAudio server for one test, whose only capture source is a pipe fed like a
// microphone: 16 kHz mono s16 audio at its real pace, with silence between what the test plays.
// The process's PULSE_SERVER points at it while it lives.
//
// The pipe source passes on whatever the pipe holds the moment it reads, with no clock of its
// own: audio written in one go reaches a recorder in a burst, and a recorder fed nothing waits in
// its read for ever. A feeder thread writes 20 ms pieces on a steady clock instead. While nobody
// records, at most 100 ms of silence waits in the pipe, so what is played later is heard soon.
class PrivateSoundServer {
  public:
    explicit PrivateSoundServer(const TempDir& folder)
        : runtime_(folder / "runtime"), pipe_(folder / "mic.pipe") {
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        socket_ = "unix:" + (runtime_ / "native").string();
        setenv("PULSE_SERVER", socket_.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", runtime_.c_str(), 1);
        // Off the session bus: a daemon that finds the bus name taken by another test's server
        // exits at once; without a bus and a display it neither claims one nor starts one.
        const std::string command =
            "env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY XDG_RUNTIME_DIR='" + runtime_.string() +
            "' HOME='" + runtime_.string() +
            "' pulseaudio -n --daemonize=yes --use-pid-file=no --exit-idle-time=-1 "
            "--system=no --disallow-module-loading=no "
            "-L 'module-native-protocol-unix socket=" +
            (runtime_ / "native").string() +
            " auth-anonymous=1' "
            "-L 'module-pipe-source source_name=mic file=" +
            pipe_.string() +
            " format=s16le rate=16000 channels=1' "
            "-L 'module-null-sink' "
            "--log-target=file:" +
            (runtime_ / "log").string();
        started_ = std::system(command.c_str()) == 0;
        if (started_) {
            started_ = std::system(("PULSE_SERVER='" + socket_ +
                                    "' pactl set-default-source mic >/dev/null 2>&1")
                                       .c_str()) == 0;
        }
        if (started_) {
            // The server holds the pipe open for reading, so opening it to write never waits.
            feed_ = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            started_ = feed_ >= 0;
        }
        if (started_) {
            feeder_ = std::thread([this] { feedPipe(); });
        }
    }
    ~PrivateSoundServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (feeder_.joinable()) {
            feeder_.join();
        }
        if (feed_ >= 0) {
            ::close(feed_);
        }
        std::system(("PULSE_SERVER='" + socket_ + "' pactl exit >/dev/null 2>&1").c_str());
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_RUNTIME_PATH");
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool started() const { return started_; }

    // Plays 16 kHz mono s16le audio into the source at its own pace, after what is still playing.
    void play(const std::string& audio) {
        {
            std::lock_guard lock(mutex_);
            queued_ += audio;
        }
        changed_.notify_all();
    }

  private:
    static constexpr std::size_t kPieceBytes = 640;    // 20 ms
    static constexpr int kSilenceBacklogBytes = 3200;  // 100 ms

    void feedPipe() {
        // A server gone before the feeder stops must end the writes, not the test process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const std::string silence(kPieceBytes, '\0');
        auto next = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        while (!changed_.wait_until(lock, next, [&] { return stopping_; })) {
            next += std::chrono::milliseconds(20);
            const bool playing = !queued_.empty();
            const std::string piece =
                playing ? queued_.substr(0, std::min(kPieceBytes, queued_.size())) : silence;
            if (!playing) {
                int waiting = 0;
                if (::ioctl(feed_, FIONREAD, &waiting) == 0 && waiting >= kSilenceBacklogBytes) {
                    continue;
                }
            }
            const ssize_t written = ::write(feed_, piece.data(), piece.size());
            if (written < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            }
            // Pieces no larger than the pipe's atomic size are written whole or not at all; a
            // full pipe keeps the piece for the next tick.
            if (playing && written > 0) {
                queued_.erase(0, static_cast<std::size_t>(written));
            }
        }
    }

    std::filesystem::path runtime_;
    std::filesystem::path pipe_;
    std::string socket_;
    bool started_ = false;
    int feed_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string queued_;
    bool stopping_ = false;
    std::thread feeder_;
};

}  // namespace tovin::test
