#pragma once

#include "Support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tovin::test {

// A private PulseAudio server for one test, whose only capture source is a pipe the test writes
// 16 kHz mono s16 audio into. The process's PULSE_SERVER points at it while it lives.
class PrivateSoundServer {
  public:
    explicit PrivateSoundServer(const TempDir& folder)
        : runtime_(folder / "runtime"), pipe_(folder / "mic.pipe") {
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        socket_ = "unix:" + (runtime_ / "native").string();
        setenv("PULSE_SERVER", socket_.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", runtime_.c_str(), 1);
        const std::string command =
            "XDG_RUNTIME_DIR='" + runtime_.string() + "' HOME='" + runtime_.string() +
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
    }
    ~PrivateSoundServer() {
        std::system(("PULSE_SERVER='" + socket_ + "' pactl exit >/dev/null 2>&1").c_str());
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_RUNTIME_PATH");
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool started() const { return started_; }
    const std::filesystem::path& pipe() const { return pipe_; }

  private:
    std::filesystem::path runtime_;
    std::filesystem::path pipe_;
    std::string socket_;
    bool started_ = false;
};

}  // namespace tovin::test
