#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Models/LocalModel.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

class AssistantDownloads;
class OnlineAssistantKey;
class PrototypeStore;

// What the composer's assistant picker shows and does: its label (who thinks for the next task,
// and whether it reasons first) and its menu — the downloaded models Tovin runs itself, the model
// of another app's server, the chosen online service's suggestions, the reasoning levels, and the
// way to the Assistant settings. Every pick writes the store's settings record in one change;
// nothing else is kept. The menu is worked out afresh from the settings, the keyring's answer
// and the downloads' disk snapshot each time it is asked for.
//
// Threads: the main thread only.
class AssistantPickerModel {
  public:
    struct Services {
        std::function<AssistantSettings()> get;
        std::function<void(const AssistantSettings&)> set;
        // Told when the settings, the stored keys (`keyVersion`) or the disk snapshot change.
        std::function<std::vector<ObserverList<>::Token>(std::function<void()>)> observe;
        // Ids of the catalogue models whose files are complete; none before the first survey.
        std::function<std::optional<std::vector<std::string>>()> onDisk;
        // Whether a key is stored for the service (the keyring's answer, cached).
        std::function<bool(OnlineService)> hasKey;
        // The catalogue of the models Tovin runs itself, and whether the catalogue model of an id
        // can reason (its template says so); none for an id the catalogue does not have.
        std::function<std::vector<LocalModel>()> all;
        std::function<std::optional<bool>(std::string_view)> canThink;
        // The chosen assistant's name for the interface.
        std::function<std::string(const AssistantSettings&)> displayName;
        // Whether scripted replies think for every task (no assistant to set up); none: never.
        std::function<bool()> scripted;
        // Shows the Assistant part of the settings.
        std::function<void()> openSettings;
    };

    // The app's: over the store, the download manager (asked for a disk survey), the keyring's
    // online keys and the local catalogue. While scripted replies think, the label names them.
    static Services standard(PrototypeStore& store, std::shared_ptr<AssistantDownloads> downloads,
                             OnlineAssistantKey& keys);

    // What still keeps the store's assistant from running (the home page's warning); none when
    // nothing does, and none while scripted replies think for every task. Asks the keyring.
    static std::optional<std::string> setupProblem(const PrototypeStore& store);

    enum class GroupKind { onThisComputer, server, online, thinking };
    struct Row {
        std::string id;     // what a pick writes (a model id, a server model, a level's name)
        std::string title;  // shown as it is
        bool selected = false;
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Group {
        GroupKind kind;
        std::string title;  // empty for the reasoning levels, which show no title
        std::vector<Row> rows;
        friend bool operator==(const Group&, const Group&) = default;
    };

    // The online rows: the service's first six suggestions, after the model in use when it is
    // not among them.
    static std::vector<ModelSuggestion> onlineChoices(const AssistantSettings& assistant);

    explicit AssistantPickerModel(Services services);

    std::string label() const;
    // "desktopcomputer" for an assistant on this computer, else "globe".
    std::string symbol() const;
    bool canThink() const;
    // Shows the brain: it can think, at low, medium or high.
    bool thinks() const;
    std::string accessibleName() const;
    static std::string toolTip();

    // The groups in menu order, each left out when it has nothing to offer; the settings entry
    // follows them after a divider.
    std::vector<Group> menu() const;
    // What choosing a row does; a row already marked changes nothing.
    void pick(GroupKind group, const std::string& id);
    void openSettings() const;

    [[nodiscard]] std::vector<ObserverList<>::Token> observe(std::function<void()> observer) {
        return services_.observe(std::move(observer));
    }

  private:
    void write(const std::function<void(AssistantSettings&)>& edit);

    Services services_;
};

}  // namespace tovin
