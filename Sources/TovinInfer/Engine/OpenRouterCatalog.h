#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovin {

class HttpClient;

// The router's list of models: those that call tools and state a context length, with names,
// prices per million tokens, picture input and reasoning. Every load also remembers each model's
// context length, which the online engine reads as its context limit.
//
// Threads: every operation may be called from any thread; loads may overlap. The first context
// question that misses starts one background load on a worker this catalogue owns; destroying
// the catalogue stops and joins it.
class OpenRouterCatalog {
  public:
    struct Entry {
        std::string id;
        std::string name;
        double priceIn = 0;
        double priceOut = 0;
        std::int64_t context = 0;
        bool seesPictures = false;
        bool reasons = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr std::string_view kDefaultAddress = "https://openrouter.ai/api/v1/models";
    // The user-defaults key that may name another list address.
    static constexpr std::string_view kAddressSetting = "openRouterModelsURL";

    OpenRouterCatalog(std::shared_ptr<const HttpClient> client, std::string address);
    ~OpenRouterCatalog();
    OpenRouterCatalog(const OpenRouterCatalog&) = delete;
    OpenRouterCatalog& operator=(const OpenRouterCatalog&) = delete;

    // The process's catalogue, over the address setting (or the default).
    static OpenRouterCatalog& shared();

    // Fetches the list (20 s idle limit). Throws the transport error, Cancelled, or
    // InferenceError http(status, "") for a status other than 200.
    std::vector<Entry> load(std::stop_token stop = {});
    // The usable entries of a list, sorted by name in the person's locale (case and accents
    // aside, stable). Anything unreadable gives an empty list.
    static std::vector<Entry> entries(std::string_view bytes);
    // The known context length of `model`; the first miss starts one background load.
    std::optional<std::int64_t> context(const std::string& model);
    // Waits for the background load, if one was started (for tests).
    void waitForBackgroundLoad();

  private:
    std::shared_ptr<const HttpClient> client_;
    std::string address_;
    std::mutex mutex_;
    std::map<std::string, std::int64_t> contexts_;  // guarded by mutex_
    bool asked_ = false;                            // guarded by mutex_
    std::jthread worker_;                           // started once, under mutex_
};

}  // namespace tovin
