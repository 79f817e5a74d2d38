#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinInfer/Engine/OpenRouterCatalog.h"
#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

class MainExecutor;
struct SettingsServices;

// What the sheet of the router's assistants shows and does: the list loaded once per showing,
// the search over it, prices and context sizes in the person's words, and the row actions that
// make an entry the assistant for tasks, a backup, or the one for browser steps. The actions edit
// the assistant record through the binding and never change the service or the provider.
//
// The list loads on the worker; its outcome reaches the model through the main executor while the
// model lives. Names and ids come from the network: they are data, shown as plain text.
//
// Threads: the main thread only, but for the worker's own job.
class AssistantCatalogModel {
  public:
    using Entry = OpenRouterCatalog::Entry;

    struct Services {
        std::function<AssistantSettings()> get;
        std::function<void(const AssistantSettings&)> set;
        std::function<ObserverList<>::Token(std::function<void()>)> observe;
        // Fetches the list (blocking); throws on any failure.
        std::function<std::vector<Entry>()> load;
        std::function<void(std::function<void()>)> worker;
        std::shared_ptr<MainExecutor> main;
    };

    // At most this many backups can be added here.
    static constexpr std::size_t mostBackups = 3;

    static Services fromSettings(const SettingsServices& settings);

    // Starts loading at once.
    explicit AssistantCatalogModel(Services services);
    ~AssistantCatalogModel();
    AssistantCatalogModel(const AssistantCatalogModel&) = delete;
    AssistantCatalogModel& operator=(const AssistantCatalogModel&) = delete;

    // US dollars per million tokens: "free", "$0.050", "$0.10", "$15.00".
    static std::string price(double dollars);
    // Context length in tokens: "8k", "999k", "2M".
    static std::string size(std::int64_t tokens);

    bool loading() const { return loading_; }
    const std::optional<std::string>& problem() const { return problem_; }
    const std::vector<Entry>& entries() const { return entries_; }
    const std::string& search() const { return search_; }
    void setSearch(std::string search);
    // The entries whose name, else id, contains the search (spaces and tabs trimmed), in order.
    std::vector<Entry> found() const;

    // "id · $3.00 in, $15.00 out · reads 200k".
    static std::string detail(const Entry& entry);
    // "12 assistants that can use Tovin’s tools. …": the whole list, 0 while loading.
    std::string footer() const;

    bool inUse(const Entry& entry) const;
    void useForTasks(const Entry& entry);
    bool canAddBackup() const;
    // Appends the id unless it is already a backup.
    void addBackup(const Entry& entry);
    void useForBrowserSteps(const Entry& entry);

    [[nodiscard]] ObserverList<>::Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void write(const std::function<void(AssistantSettings&)>& edit);
    void changed() { observers_.notify(); }

    Services services_;
    std::vector<Entry> entries_;
    std::string search_;
    std::optional<std::string> problem_;
    bool loading_ = true;
    ObserverList<> observers_;
    ObserverList<>::Token recordToken_;
    std::shared_ptr<AssistantCatalogModel*> alive_;
};

}  // namespace tovin
