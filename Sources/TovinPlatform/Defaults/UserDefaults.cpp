#include "TovinPlatform/Defaults/UserDefaults.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/FileUserDefaults.h"
#include "TovinPlatform/Defaults/UserDefaultsError.h"

namespace tovin {

using nlohmann::json;

struct UserDefaults::Subscription::Entry {
    Observer observer;
    bool removed = false;  // guarded by Registry::mutex
    int running = 0;       // calls in progress, on any thread; guarded by Registry::mutex
};

struct UserDefaults::Subscription::Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<std::shared_ptr<Entry>> entries;
};

namespace {

// The observers this thread is running right now (innermost last), so that a subscription
// dropped from inside its own callback does not wait for itself.
thread_local std::vector<const void*> runningHere;

bool keepable(const json& value) {
    switch (value.type()) {
        case json::value_t::number_float:
            return std::isfinite(value.get<double>());
        case json::value_t::discarded:
            return false;
        case json::value_t::array:
        case json::value_t::object:
            return std::all_of(value.begin(), value.end(), keepable);
        default:
            return true;
    }
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

std::optional<double> decimalNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// The platform's reading of a string as a flag: leading white space, then an optional sign and
// zeros are skipped; Y, y, T, t or a digit 1-9 means true.
bool flagFromText(std::string_view text) {
    std::size_t at = text.find_first_not_of(" \t\n\r\f\v");
    if (at == std::string_view::npos) {
        return false;
    }
    if (text[at] == '+' || text[at] == '-') {
        ++at;
    }
    while (at < text.size() && text[at] == '0') {
        ++at;
    }
    if (at == text.size()) {
        return false;
    }
    const char c = text[at];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::mutex standardMutex;
std::shared_ptr<UserDefaults> standardDefaults;  // guarded by standardMutex

}  // namespace

// --- Subscription -----------------------------------------------------------------------------

UserDefaults::Subscription::Subscription(std::shared_ptr<Registry> registry,
                                         std::shared_ptr<Entry> entry)
    : registry_(std::move(registry)), entry_(std::move(entry)) {}

UserDefaults::Subscription::~Subscription() {
    reset();
}

UserDefaults::Subscription::Subscription(Subscription&& other) noexcept
    : registry_(std::move(other.registry_)), entry_(std::move(other.entry_)) {}

UserDefaults::Subscription& UserDefaults::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void UserDefaults::Subscription::reset() {
    if (!entry_) {
        return;
    }
    {
        std::unique_lock lock(registry_->mutex);
        entry_->removed = true;
        std::erase(registry_->entries, entry_);
        const auto mine = static_cast<int>(std::count(runningHere.begin(), runningHere.end(),
                                                      static_cast<const void*>(entry_.get())));
        registry_->idle.wait(lock, [&] { return entry_->running == mine; });
    }
    entry_.reset();
    registry_.reset();
}

// --- UserDefaults -----------------------------------------------------------------------------

UserDefaults::UserDefaults(const json& arguments)
    : arguments_(std::make_unique<const json>(arguments.is_object() ? arguments : json::object())),
      observers_(std::make_shared<Subscription::Registry>()) {}

UserDefaults::~UserDefaults() = default;

std::optional<json> UserDefaults::get(const std::string& key) const {
    if (const auto found = arguments_->find(key); found != arguments_->end()) {
        return *found;
    }
    return load(key);
}

std::optional<json> UserDefaults::persistentValue(const std::string& key) const {
    return load(key);
}

void UserDefaults::set(const std::string& key, const json& value) {
    if (value.is_null()) {
        remove(key);
        return;
    }
    if (!keepable(value)) {
        throw UserDefaultsError(fmt::format(
            "The value for “{}” can’t be kept: it holds a number that is not finite.", key));
    }
    finish(key, store(key, &value));
}

void UserDefaults::setData(const std::string& key, std::string_view bytes) {
    set(key, json::binary(json::binary_t::container_type(bytes.begin(), bytes.end())));
}

void UserDefaults::remove(const std::string& key) {
    finish(key, store(key, nullptr));
}

bool UserDefaults::trySet(const std::string& key, const json& value) noexcept {
    try {
        set(key, value);
        return true;
    } catch (...) {
        return false;
    }
}

bool UserDefaults::trySetData(const std::string& key, std::string_view bytes) noexcept {
    try {
        setData(key, bytes);
        return true;
    } catch (...) {
        return false;
    }
}

bool UserDefaults::tryRemove(const std::string& key) noexcept {
    try {
        remove(key);
        return true;
    } catch (...) {
        return false;
    }
}

// A failure to keep the change outranks an observer's exception: it is the caller's business.
void UserDefaults::finish(const std::string& key, const StoreResult& result) {
    const std::exception_ptr observerFailure = result.changed ? notify(key) : nullptr;
    if (result.failure) {
        std::rethrow_exception(result.failure);
    }
    if (observerFailure) {
        std::rethrow_exception(observerFailure);
    }
}

std::exception_ptr UserDefaults::notify(const std::string& key) {
    std::vector<std::shared_ptr<Subscription::Entry>> entries;
    {
        std::lock_guard lock(observers_->mutex);
        entries = observers_->entries;
    }
    std::exception_ptr first;
    for (const auto& entry : entries) {
        {
            std::lock_guard lock(observers_->mutex);
            if (entry->removed) {
                continue;  // dropped after the copy was taken
            }
            ++entry->running;
        }
        runningHere.push_back(entry.get());
        try {
            entry->observer(key);
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
        runningHere.pop_back();
        {
            std::lock_guard lock(observers_->mutex);
            --entry->running;
        }
        observers_->idle.notify_all();
    }
    return first;
}

UserDefaults::Subscription UserDefaults::observe(Observer observer) {
    auto entry = std::make_shared<Subscription::Entry>();
    entry->observer = std::move(observer);
    {
        std::lock_guard lock(observers_->mutex);
        observers_->entries.push_back(entry);
    }
    return Subscription(observers_, std::move(entry));
}

bool UserDefaults::boolean(const std::string& key) const {
    const std::optional<json> value = get(key);
    if (!value) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return value->get<double>() != 0;
    }
    if (value->is_string()) {
        return flagFromText(value->get_ref<const std::string&>());
    }
    return false;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    const std::optional<json> value = get(key);
    if (!value) {
        return std::nullopt;
    }
    switch (value->type()) {
        case json::value_t::string:
            return value->get<std::string>();
        case json::value_t::number_integer:
            return std::to_string(value->get<std::int64_t>());
        case json::value_t::number_unsigned:
            return std::to_string(value->get<std::uint64_t>());
        case json::value_t::number_float:
            return fmt::format("{}", value->get<double>());
        default:
            return std::nullopt;
    }
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
    const std::optional<json> value = get(key);
    if (!value) {
        return std::nullopt;
    }
    switch (value->type()) {
        case json::value_t::number_integer:
            return value->get<std::int64_t>();
        case json::value_t::number_unsigned: {
            const auto number = value->get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(number);
        }
        case json::value_t::number_float: {
            // 2^63 is exactly representable; anything at or beyond it does not fit.
            const double number = std::trunc(value->get<double>());
            if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(number);
        }
        case json::value_t::string:
            return wholeNumber(value->get_ref<const std::string&>());
        default:
            return std::nullopt;
    }
}

std::optional<double> UserDefaults::real(const std::string& key) const {
    const std::optional<json> value = get(key);
    if (!value) {
        return std::nullopt;
    }
    if (value->is_number()) {
        return value->get<double>();
    }
    if (value->is_string()) {
        return decimalNumber(value->get_ref<const std::string&>());
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
    const std::optional<json> value = get(key);
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> strings;
    strings.reserve(value->size());
    for (const json& element : *value) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

std::optional<std::string> UserDefaults::data(const std::string& key) const {
    const std::optional<json> value = get(key);
    if (!value || !value->is_binary()) {
        return std::nullopt;
    }
    const json::binary_t& bytes = value->get_binary();
    return std::string(bytes.begin(), bytes.end());
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    std::lock_guard lock(standardMutex);
    if (!standardDefaults) {
        standardDefaults = std::make_shared<FileUserDefaults>();
    }
    return standardDefaults;
}

void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) {
    std::lock_guard lock(standardMutex);
    standardDefaults = std::move(defaults);
}

}  // namespace tovin
