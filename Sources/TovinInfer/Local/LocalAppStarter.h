#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Settings/LocalAssistant.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin {

class ChildProcess;
class Url;

// Starts the model server the person chose when nothing answers at its address — Ollama
// (`ollama serve`), LM Studio (`lms server start`), llama.cpp's server (`llama-server -hf`) or
// vLLM (`vllm serve`) — and ends at quit the
// servers the app itself started (`Started`). Tovin's own engine and other servers are not
// started here.
//
// Any thread. `start` blocks while it waits for the server, probing about once a second on the
// injected clock; a stop ends the wait with Cancelled.
namespace LocalAppStarter {

// Why a server could not be started; carries the app's label ("Ollama", "LM Studio"…).
class Failure : public Error {
  public:
    enum class Kind { notInstalled, didNotStart };
    Failure(Kind kind, std::string label);
    Kind kind() const { return kind_; }
    const std::string& label() const { return label_; }
    friend bool operator==(const Failure& a, const Failure& b) {
        return a.kind_ == b.kind_ && a.label_ == b.label_;
    }

  private:
    Kind kind_;
    std::string label_;
};

// The processes that end with the app. One shared registry; any thread.
class Started {
  public:
    static Started& shared();
    // Shared: an owner that supervises the process (the managed engine server) keeps its handle
    // too.
    void add(std::shared_ptr<ChildProcess> process);
    // Sends SIGTERM to each registered process that still runs, without waiting, and empties the
    // list.
    void stopAll();
    std::size_t count();

  private:
    std::mutex lock_;
    std::vector<std::shared_ptr<ChildProcess>> processes_;
};

struct Launch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    friend bool operator==(const Launch&, const Launch&) = default;
};

// Where programs are looked for: "/usr/local/bin", "/usr/bin", then in the home folder
// ".local/bin", "miniconda3/bin", "anaconda3/bin", "miniforge3/bin" and ".lmstudio/bin".
std::vector<std::filesystem::path> searchPaths(const std::filesystem::path& home);
// The first executable `name` in the search folders.
std::optional<std::filesystem::path> program(std::string_view name,
                                             const std::filesystem::path& home);
// The command that starts an app's server; none for Tovin's own engine, "Other" or a program
// that is not there.
std::optional<Launch> launch(LocalAssistant::App app, std::string_view model, const Url& base,
                             const std::filesystem::path& home);

// Throws when the server does not list its models (yet).
using Probe = std::function<void(std::stop_token)>;

// Launches the assistant's server and waits until `probe` passes. Throws Failure notInstalled
// when there is no way to start it, didNotStart when `wait` passes first, ProcessError when the
// program cannot be started, Cancelled on a stop.
void start(const LocalAssistant& assistant, Clock::Duration wait, const Probe& probe, Clock& clock,
           const std::filesystem::path& home, std::stop_token stop = {});

// Adds a process to the shared registry.
void track(std::shared_ptr<ChildProcess> process);
// Ends the shared registry's processes (at quit).
void stopAll();

}  // namespace LocalAppStarter

}  // namespace tovin
