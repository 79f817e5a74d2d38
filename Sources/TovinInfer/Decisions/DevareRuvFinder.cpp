#include "TovinInfer/Decisions/DevareRuvFinder.h"

#include "TovinCore/Decisions/DecisionModel.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinInfer/Decisions/ManagedDecisionEngine.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {

namespace {

// The downloaded GGUF build the person named to answer the decisions, if any.
std::optional<LocalModel> namedDecisionModel() {
    const auto id = UserDefaults::standard()->string(std::string(DevareRuvFinder::modelKey));
    if (!id) {
        return std::nullopt;
    }
    auto model = LocalModels::named(*id);
    if (!model || !model->isGGUF() || !model->isDownloaded()) {
        return std::nullopt;
    }
    return model;
}

}  // namespace

DevareRuvFinder::DevareRuvFinder(Config config)
    : config_(std::move(config)),
      clock_(config_.clock != nullptr ? *config_.clock : SystemClock::shared()) {}

DevareRuvFinder& DevareRuvFinder::shared() {
    static DevareRuvFinder finder([] {
        HttpClient::Options options;
        options.noProxy = true;
        Config config;
        config.ollama = *Url::parse(std::string(OllamaDevareRuv::ollama));
        config.session = std::make_shared<HttpClient>(options);
        config.nativeAvailable = [] {
            return LlamaEngine::program().has_value() &&
                   (namedDecisionModel().has_value() || DecisionModel::installed().has_value());
        };
        config.makeNative = []() -> std::shared_ptr<FieldDecisionEngine> {
            const auto ensure = [](const std::filesystem::path& folder, std::chrono::seconds wait,
                                   std::stop_token stop) {
                return LlamaServer::decisions().ensure(folder, wait, std::move(stop));
            };
            if (const auto named = namedDecisionModel()) {
                return std::make_shared<ManagedDecisionEngine>(named->modelFile(), "", ensure,
                                                               LlamaServer::loopback(),
                                                               ManagedDecisionEngine::Wire::schema);
            }
            const auto model = DecisionModel::installed();
            if (!model) {
                return nullptr;
            }
            return std::make_shared<ManagedDecisionEngine>(
                model->folder(), std::string(model->sha256()), ensure, LlamaServer::loopback());
        };
        return config;
    }());
    return finder;
}

OllamaDevareRuv::Status DevareRuvFinder::status(bool refresh, std::stop_token stop) {
    {
        const std::lock_guard lock(mutex_);
        if (!refresh && status_ && checked_ && clock_.now() - *checked_ < statusLifetime) {
            return *status_;
        }
    }
    auto result = OllamaDevareRuv::find(config_.ollama, config_.session, std::move(stop));
    const std::lock_guard lock(mutex_);
    status_ = result;
    checked_ = clock_.now();
    return result;
}

std::shared_ptr<FieldDecisionEngine> DevareRuvFinder::engine(std::stop_token stop) {
    if (config_.nativeAvailable && config_.makeNative && config_.nativeAvailable()) {
        const std::lock_guard lock(mutex_);
        if (!native_) {
            native_ = config_.makeNative();
        }
        if (native_) {
            return native_;
        }
    }
    return OllamaDevareRuv::engine(status(false, std::move(stop)));
}

}  // namespace tovin
