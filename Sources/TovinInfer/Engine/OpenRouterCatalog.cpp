#include "TovinInfer/Engine/OpenRouterCatalog.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <nlohmann/json.hpp>

#include "TovinCore/Engine/InferenceError.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Http/HttpRequest.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

namespace {

// A price counts only as a text that is wholly a decimal number in the C locale.
double catalogPrice(const nlohmann::json& pricing, const char* key) {
    if (!pricing.is_object()) {
        return 0;
    }
    auto it = pricing.find(key);
    if (it == pricing.end() || !it->is_string()) {
        return 0;
    }
    const std::string& text = it->get_ref<const std::string&>();
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.' ||
                          text[0] == '-' || text[0] == '+')) {
        return 0;
    }
    for (char c : text) {
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
              c == 'e' || c == 'E')) {
            return 0;  // also keeps out "nan" and "inf"
        }
    }
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        return 0;
    }
    return used == text.size() ? value * 1'000'000 : 0;
}

bool catalogHas(const nlohmann::json& list, std::string_view value) {
    return std::any_of(list.begin(), list.end(), [&](const nlohmann::json& item) {
        return item.is_string() && item.get_ref<const std::string&>() == value;
    });
}

}  // namespace

OpenRouterCatalog::OpenRouterCatalog(std::shared_ptr<const HttpClient> client, std::string address)
    : client_(std::move(client)), address_(std::move(address)) {}

OpenRouterCatalog::~OpenRouterCatalog() = default;  // the worker stops and joins itself

OpenRouterCatalog& OpenRouterCatalog::shared() {
    static OpenRouterCatalog catalog(std::make_shared<HttpClient>(),
                                     UserDefaults::standard()
                                         ->string(std::string(kAddressSetting))
                                         .value_or(std::string(kDefaultAddress)));
    return catalog;
}

std::vector<OpenRouterCatalog::Entry> OpenRouterCatalog::entries(std::string_view bytes) {
    auto list = tryParseJson(bytes).value_or(nlohmann::json());
    if (!list.is_object() || !list.contains("data") || !list["data"].is_array()) {
        return {};
    }
    std::vector<Entry> result;
    for (const auto& element : list["data"]) {
        if (!element.is_object()) {
            continue;
        }
        auto id = element.find("id");
        if (id == element.end() || !id->is_string()) {
            continue;
        }
        const std::string& text = id->get_ref<const std::string&>();
        if (text.starts_with("~") || text.ends_with(":batch")) {
            continue;
        }
        auto context = element.find("context_length");
        if (context == element.end() || !context->is_number_integer() ||
            context->get<std::int64_t>() <= 0) {
            continue;
        }
        static const nlohmann::json none = nlohmann::json::array();
        auto parametersIt = element.find("supported_parameters");
        const nlohmann::json& parameters =
            parametersIt != element.end() && parametersIt->is_array() ? *parametersIt : none;
        if (!catalogHas(parameters, "tools")) {
            continue;
        }
        Entry entry;
        entry.id = text;
        auto name = element.find("name");
        entry.name = name != element.end() && name->is_string() ? name->get<std::string>() : text;
        auto pricing = element.find("pricing");
        if (pricing != element.end()) {
            entry.priceIn = catalogPrice(*pricing, "prompt");
            entry.priceOut = catalogPrice(*pricing, "completion");
        }
        entry.context = context->get<std::int64_t>();
        auto architecture = element.find("architecture");
        if (architecture != element.end() && architecture->is_object()) {
            auto modalities = architecture->find("input_modalities");
            entry.seesPictures = modalities != architecture->end() && modalities->is_array() &&
                                 catalogHas(*modalities, "image");
        }
        entry.reasons =
            catalogHas(parameters, "reasoning") || catalogHas(parameters, "include_reasoning");
        result.push_back(std::move(entry));
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_SUCCESS(status) && collator) {
        collator->setStrength(icu::Collator::SECONDARY);
        std::stable_sort(result.begin(), result.end(), [&](const Entry& a, const Entry& b) {
            UErrorCode compared = U_ZERO_ERROR;
            return collator->compareUTF8(a.name, b.name, compared) == UCOL_LESS;
        });
    }
    return result;
}

std::vector<OpenRouterCatalog::Entry> OpenRouterCatalog::load(std::stop_token stop) {
    HttpRequest request;
    request.url = address_;
    request.idleTimeout = std::chrono::seconds(20);
    HttpResponse response;
    try {
        response = client_->send(request, stop);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::cancelled) {
            throw Cancelled();
        }
        throw;
    }
    if (response.status != 200) {
        throw InferenceError::http(response.status, "");
    }
    auto result = entries(response.body);
    std::lock_guard lock(mutex_);
    for (const auto& entry : result) {
        contexts_[entry.id] = entry.context;
    }
    return result;
}

std::optional<std::int64_t> OpenRouterCatalog::context(const std::string& model) {
    std::lock_guard lock(mutex_);
    if (auto it = contexts_.find(model); it != contexts_.end()) {
        return it->second;
    }
    if (asked_) {
        return std::nullopt;
    }
    asked_ = true;
    worker_ = std::jthread([this](std::stop_token stop) {
        try {
            (void)load(stop);
        } catch (...) {  // NOLINT: a failed background load only leaves the lengths unknown
        }
    });
    return std::nullopt;
}

void OpenRouterCatalog::waitForBackgroundLoad() {
    std::jthread worker;
    {
        std::lock_guard lock(mutex_);
        worker = std::move(worker_);
    }
    if (worker.joinable()) {
        worker.join();
    }
}

}  // namespace tovin
