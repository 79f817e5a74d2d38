#include "TovinInfer/Local/LocalAppStarter.h"

#include <unistd.h>

#include <fmt/format.h>
#include <csignal>
#include <system_error>

#include "TovinInfer/Local/ServerAddress.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin::LocalAppStarter {

namespace fs = std::filesystem;

Failure::Failure(Kind kind, std::string label)
    : Error(fmt::format("{}({})", kind == Kind::notInstalled ? "notInstalled" : "didNotStart",
                        label)),
      kind_(kind),
      label_(std::move(label)) {}

Started& Started::shared() {
    static Started registry;
    return registry;
}

void Started::add(std::shared_ptr<ChildProcess> process) {
    std::lock_guard guard(lock_);
    processes_.push_back(std::move(process));
}

void Started::stopAll() {
    std::lock_guard guard(lock_);
    for (auto& process : processes_) {
        if (process->running()) {
            process->signal(SIGTERM);
        }
        // The app is quitting: the server is left to end on its own, not waited for.
        process->release();
    }
    processes_.clear();
}

std::size_t Started::count() {
    std::lock_guard guard(lock_);
    return processes_.size();
}

std::vector<fs::path> searchPaths(const fs::path& home) {
    return {"/usr/local/bin",       "/usr/bin",
            home / ".local/bin",    home / "miniconda3/bin",
            home / "anaconda3/bin", home / "miniforge3/bin",
            home / ".lmstudio/bin"};
}

std::optional<fs::path> program(std::string_view name, const fs::path& home) {
    for (const fs::path& folder : searchPaths(home)) {
        const fs::path candidate = folder / name;
        std::error_code code;
        if (fs::is_regular_file(candidate, code) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<Launch> launch(LocalAssistant::App app, std::string_view model, const Url& base,
                             const fs::path& home) {
    using App = LocalAssistant::App;
    switch (app) {
        case App::ollama:
            if (auto found = program("ollama", home)) {
                return Launch{*found, {"serve"}};
            }
            return std::nullopt;
        case App::lmStudio:
            if (auto found = program("lms", home)) {
                return Launch{*found, {"server", "start"}};
            }
            return std::nullopt;
        case App::llamaCpp:
            // "-hf" takes the model from the hub's cache, fetching it the first time.
            if (auto found = program("llama-server", home)) {
                return Launch{*found,
                              {"-hf", std::string(model), "--host", "127.0.0.1", "--port",
                               std::to_string(base.port().value_or(8080))}};
            }
            return std::nullopt;
        case App::vllm:
            if (auto found = program("vllm", home)) {
                return Launch{*found,
                              {"serve", std::string(model), "--host", "127.0.0.1", "--port",
                               std::to_string(base.port().value_or(8000))}};
            }
            return std::nullopt;
        case App::tovin:
        case App::other:
            return std::nullopt;
    }
    return std::nullopt;
}

void start(const LocalAssistant& assistant, Clock::Duration wait, const Probe& probe, Clock& clock,
           const fs::path& home, std::stop_token stop) {
    const std::string label(LocalAssistant::appLabel(assistant.app));
    const auto base = ServerAddress::base(assistant.address);
    if (!base) {
        throw Failure(Failure::Kind::notInstalled, label);
    }
    const auto command = launch(assistant.app, assistant.name, *base, home);
    if (!command) {
        throw Failure(Failure::Kind::notInstalled, label);
    }
    ChildProcess::Options options;
    options.executable = command->program;
    options.arguments = command->arguments;
    options.input = ChildProcess::Stream::inherit();
    auto process = std::make_unique<ChildProcess>(std::move(options));
    // `lms server start` hands the server to LM Studio, which outlives the app.
    if (!command->arguments.empty() && command->arguments.front() == "server") {
        process->release();
    } else {
        Started::shared().add(std::move(process));
    }
    const auto deadline = clock.now() + wait;
    while (clock.now() < deadline) {
        try {
            probe(stop);
            return;
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception&) {
        }
        if (!clock.sleepFor(std::chrono::seconds(1), stop)) {
            throw Cancelled();
        }
    }
    throw Failure(Failure::Kind::didNotStart, label);
}

void track(std::shared_ptr<ChildProcess> process) {
    Started::shared().add(std::move(process));
}

void stopAll() {
    Started::shared().stopAll();
}

}  // namespace tovin::LocalAppStarter
