#include "TovinApp/LocalModels/LiveAssistantDownloads.h"

#include <algorithm>
#include <stdexcept>

#include "TovinCore/Decisions/DecisionModel.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Models/ModelDownloader.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Http/HttpError.h"

namespace tovin {
namespace {

// What ended a download, as the person is told: nothing for a stop, else a sentence.
std::optional<std::string> downloadProblem(std::exception_ptr error, bool stopped) {
    try {
        std::rethrow_exception(error);
    } catch (const ModelDownloadError& failure) {
        if (failure.kind() == ModelDownloadError::Kind::noSpace) {
            return LiveAssistantDownloads::noSpaceProblem(failure.needed(), failure.free());
        }
        if (failure.kind() == ModelDownloadError::Kind::mismatch) {
            return std::string(LiveAssistantDownloads::mismatchProblem);
        }
    } catch (const Cancelled&) {
        return std::nullopt;
    } catch (const HttpError& failure) {
        if (failure.kind() == HttpError::Kind::cancelled) {
            return std::nullopt;
        }
    } catch (...) {
    }
    // A stop may surface as whatever the transfer was doing when it was cut.
    if (stopped) {
        return std::nullopt;
    }
    return std::string(LiveAssistantDownloads::stoppedProblem);
}

}  // namespace

std::string LiveAssistantDownloads::noSpaceProblem(double needed, double free) {
    // Never "0.0 GB more": a shortfall below a tenth still shows as one.
    const double more = std::max(0.1, needed - free);
    return formatText(loc("There isn\u2019t enough free space: %.1f GB more is needed."), {more});
}

LiveAssistantDownloads::Services LiveAssistantDownloads::withDefaults(Services services) {
    if (!services.download) {
        services.download = [](const LocalModel& model,
                               const std::function<void(std::int64_t, std::int64_t)>& progress,
                               std::stop_token stop) {
            ModelDownloader::download(model, progress, {}, std::move(stop));
        };
    }
    if (!services.removeFiles) {
        services.removeFiles = [](const LocalModel& model) { ModelDownloader::remove(model); };
    }
    if (!services.catalogue) {
        services.catalogue = [] { return LocalModels::all(); };
    }
    if (!services.reloadCatalogue) {
        services.reloadCatalogue = [] { LocalModels::reload(); };
    }
    if (!services.decisionInstalled) {
        services.decisionInstalled = [] { return DecisionModel::installed().has_value(); };
    }
    if (!services.decisionDownload) {
        services.decisionDownload = DecisionModel(DecisionModel::Case::oska).download();
    }
    if (!services.isDownloaded) {
        services.isDownloaded = [](const LocalModel& model) { return model.isDownloaded(); };
    }
    if (!services.sizeOnDisk) {
        services.sizeOnDisk = [](const LocalModel& model) {
            return ModelDownloader::sizeOnDisk(model);
        };
    }
    if (!services.freeSpace) {
        services.freeSpace = [] { return ModelDownloader::freeSpace(); };
    }
    if (!services.runtimeReady) {
        services.runtimeReady = [] { return LlamaEngine::program().has_value(); };
    }
    return services;
}

LiveAssistantDownloads::LiveAssistantDownloads(Services services)
    : services_(withDefaults(std::move(services))),
      alive_(std::make_shared<LiveAssistantDownloads*>(this)) {
    if (!services_.main) {
        throw std::invalid_argument("LiveAssistantDownloads needs the main executor");
    }
}

LiveAssistantDownloads::~LiveAssistantDownloads() {
    *alive_ = nullptr;
    alive_.reset();
    for (Worker& worker : workers_) {
        worker.thread.request_stop();
    }
    workers_.clear();  // joins
}

void LiveAssistantDownloads::Back::operator()(
    std::function<void(LiveAssistantDownloads&)> work) const {
    main->post([alive = alive, work = std::move(work)] {
        if (const auto self = alive.lock(); self && *self != nullptr) {
            work(**self);
        }
    });
}

std::stop_source LiveAssistantDownloads::spawn(std::function<void(std::stop_token)> job) {
    workers_.remove_if([](const Worker& worker) { return worker.ended->load(); });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([job = std::move(job), ended](std::stop_token stop) {
        job(std::move(stop));
        ended->store(true);
    });
    std::stop_source source = thread.get_stop_source();
    workers_.push_back(Worker{std::move(thread), std::move(ended)});
    return source;
}

bool LiveAssistantDownloads::running(std::string_view id) const {
    return running_.find(id) != running_.end();
}

std::optional<double> LiveAssistantDownloads::progress(std::string_view id) const {
    const auto found = progress_.find(id);
    return found == progress_.end() ? std::nullopt : std::optional<double>(found->second);
}

std::optional<double> LiveAssistantDownloads::done(std::string_view id) const {
    const auto found = done_.find(id);
    return found == done_.end() ? std::nullopt : std::optional<double>(found->second);
}

std::optional<std::string> LiveAssistantDownloads::problem(std::string_view id) const {
    const auto found = problems_.find(id);
    return found == problems_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

void LiveAssistantDownloads::start(const LocalModel& model, std::function<void()> then) {
    if (running(model.id)) {
        return;
    }
    const std::vector<LocalModel> catalogue = services_.catalogue();
    const bool inCatalogue =
        std::any_of(catalogue.begin(), catalogue.end(),
                    [&](const LocalModel& entry) { return entry.id == model.id; });
    if (inCatalogue && services_.decisionDownload && !services_.decisionInstalled()) {
        start(*services_.decisionDownload, {});
    }
    const bool hadProblem = problems_.erase(model.id) > 0;
    progress_[model.id] = 0;
    Download download;
    download.run = ++runs_;
    download.removeAfter = std::make_shared<std::atomic<bool>>(false);
    download.then = std::move(then);
    download.stop = spawn([services = &services_, back = back(), model, run = download.run,
                           removeAfter = download.removeAfter](std::stop_token stop) {
        std::optional<std::string> problem;
        bool succeeded = false;
        try {
            services->download(
                model,
                [&back, &model](std::int64_t bytes, std::int64_t total) {
                    back([model, bytes, total](LiveAssistantDownloads& self) {
                        self.report(model, bytes, total);
                    });
                },
                stop);
            succeeded = true;
        } catch (...) {
            problem = downloadProblem(std::current_exception(), stop.stop_requested());
        }
        // Removed only now that the transfer has ended, so no file lands after the delete.
        if (removeAfter->load()) {
            try {
                services->removeFiles(model);
            } catch (...) {
            }
            succeeded = false;
            problem.reset();
        }
        back([id = model.id, run, problem = std::move(problem), succeeded](
                 LiveAssistantDownloads& self) { self.finish(id, run, problem, succeeded); });
    });
    running_.emplace(model.id, std::move(download));
    std::vector<Field> fields{Field::progress, Field::running};
    if (hadProblem) {
        fields.push_back(Field::problems);
    }
    changed(fields);
}

void LiveAssistantDownloads::report(const LocalModel& model, std::int64_t bytes,
                                    std::int64_t total) {
    if (!running(model.id)) {
        return;
    }
    const double fraction =
        total >= 1 ? static_cast<double>(bytes) / static_cast<double>(total) : 0.0;
    const double gigabytes = static_cast<double>(bytes) / 1'000'000'000.0;
    std::vector<Field> fields;
    if (auto& held = progress_[model.id]; held != fraction) {
        held = fraction;
        fields.push_back(Field::progress);
    }
    if (const auto found = done_.find(model.id);
        found == done_.end() || found->second != gigabytes) {
        done_[model.id] = gigabytes;
        fields.push_back(Field::done);
    }
    if (!fields.empty()) {
        changed(fields);
    }
}

void LiveAssistantDownloads::finish(const std::string& id, std::uint64_t run,
                                    std::optional<std::string> outcome, bool succeeded) {
    const auto found = running_.find(id);
    if (found == running_.end() || found->second.run != run) {
        return;
    }
    std::function<void()> then = std::move(found->second.then);
    running_.erase(found);
    progress_.erase(id);
    std::vector<Field> fields{Field::progress, Field::version, Field::running};
    if (done_.erase(id) > 0) {
        fields.push_back(Field::done);
    }
    if (problem(id) != outcome) {
        fields.push_back(Field::problems);
    }
    if (outcome) {
        problems_[id] = *outcome;
    } else {
        problems_.erase(id);
    }
    ++version_;
    changed(fields);
    if (succeeded && then) {
        then();
    }
}

void LiveAssistantDownloads::cancel(const LocalModel& model) {
    if (const auto found = running_.find(model.id); found != running_.end()) {
        found->second.stop.request_stop();
    }
}

void LiveAssistantDownloads::remove(const LocalModel& model) {
    if (const auto found = running_.find(model.id); found != running_.end()) {
        found->second.removeAfter->store(true);
        found->second.stop.request_stop();
    } else {
        try {
            services_.removeFiles(model);
        } catch (...) {
            // The next snapshot shows what is left.
        }
    }
    ++version_;
    changed({Field::version});
}

void LiveAssistantDownloads::reloadList() {
    services_.reloadCatalogue();
    ++version_;
    changed({Field::version});
}

void LiveAssistantDownloads::hardwareMeasured() {
    ++version_;
    changed({Field::version});
    if (wanted_) {
        refresh(*wanted_);
    }
}

void LiveAssistantDownloads::refresh(const std::string& keeping) {
    wanted_ = keeping;
    const int version = version_;
    if (disk_ && disk_->keeping == keeping && disk_->version == version) {
        return;
    }
    const std::pair<std::string, int> key(keeping, version);
    if (computing_ == key) {
        return;
    }
    computing_ = key;
    spawn([services = &services_, back = back(), key](std::stop_token) {
        Disk made = snapshot(*services, key.first, key.second);
        back([key, made = std::move(made)](LiveAssistantDownloads& self) mutable {
            if (self.computing_ == key) {
                self.computing_.reset();
            }
            // A snapshot begun before a download ended or a model went, or for a model no
            // longer kept, is not the truth any more.
            if (self.version_ != key.second || self.wanted_ != key.first || self.disk_ == made) {
                return;
            }
            self.disk_ = std::move(made);
            self.changed({Field::disk});
        });
    });
}

LiveAssistantDownloads::Disk LiveAssistantDownloads::snapshot(const Services& services,
                                                              const std::string& keeping,
                                                              int version) {
    Disk disk;
    disk.keeping = keeping;
    disk.version = version;
    const std::vector<LocalModel> all = services.catalogue();
    for (const LocalModel& model : all) {
        if (services.isDownloaded(model)) {
            disk.onDisk.insert(model.id);
            disk.used += services.sizeOnDisk(model);
        }
    }
    // As known without measuring: the first snapshot is made while the app starts, which the
    // measurement's copies would slow; hardwareMeasured() makes it again once they are done.
    const ComputerHardware hardware =
        services.hardware ? *services.hardware : ComputerHardware::known();
    disk.choices = LocalModels::choices(hardware, all, keeping);
    disk.recommended = LocalModels::recommended(hardware, all);
    disk.free = services.freeSpace();
    disk.runtimeReady = services.runtimeReady();
    return disk;
}

ObserverList<>::Token LiveAssistantDownloads::observe(std::function<void()> observer) {
    return anyObservers_.add(std::move(observer));
}

ObserverList<>::Token LiveAssistantDownloads::observe(Field field, std::function<void()> observer) {
    return observers_[field].add(std::move(observer));
}

void LiveAssistantDownloads::changed(const std::vector<Field>& fields) {
    for (const Field field : fields) {
        observers_[field].notify();
    }
    anyObservers_.notify();
}

}  // namespace tovin
