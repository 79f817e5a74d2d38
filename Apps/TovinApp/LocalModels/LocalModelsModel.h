#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TovinCore/Models/AssistantFit.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinCore/Settings/LocalAssistant.h"
#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

class AssistantDownloads;

// The list of assistants Tovin runs itself, without its widgets: every catalogue model offered on
// this computer with how well it fits, its download state and what can be done with it, the
// models beyond the main list behind a search, and the conversation length of the model in use.
// The full form is the assistant settings'; the compact form (main list and a short footer only)
// is onboarding's.
//
// It reads the download manager's fields and starts its operations; it writes only the name and
// the conversation lengths of the local-assistant settings, through the binding. Whenever the
// manager's `version` or the chosen model changes it asks the manager for a fresh disk snapshot.
//
// Threads: the main thread only.
class LocalModelsModel {
  public:
    struct Services {
        // Required: the download manager and the local-assistant settings, read and written.
        std::shared_ptr<AssistantDownloads> downloads;
        std::function<LocalAssistant()> get;
        std::function<void(const LocalAssistant&)> set;
        // Follows changes of the settings made elsewhere (the store's settings field); the host
        // calls `settingsChanged` itself when none.
        std::function<ObserverList<>::Token(std::function<void()>)> observeSettings;
        // This computer; ComputerHardware::current() when none.
        std::optional<ComputerHardware> hardware;
        // The catalogue entry of an id (LocalModels::named).
        std::function<std::optional<LocalModel>(std::string_view)> named;
        // The assistants folder, its list file and a model's folder (LocalModel::folder(),
        // LocalModels::listFile(), LocalModel::location()).
        std::optional<std::filesystem::path> folder;
        std::optional<std::filesystem::path> listFile;
        std::function<std::filesystem::path(const LocalModel&)> location;
        // Shows files selected in the file manager (ExternalOpen::reveal) and opens a file or
        // folder in its app (ExternalOpen::file).
        std::function<void(const std::vector<std::filesystem::path>&)> reveal;
        std::function<void(const std::filesystem::path&)> open;
    };

    // What a row ends with.
    enum class Action { downloading, downloaded, download };

    // One model's row, in the interface language.
    struct Row {
        LocalModel model;
        bool inUse = false;  // the check mark shows (it keeps its place otherwise)
        bool recommended = false;
        bool seesPictures = false;
        std::string detail;   // the second line
        bool failed = false;  // the second line is a failure, in the failure colour
        bool dimmed = false;  // too big: drawn at 60 %
        Action action = Action::download;
        double progress = 0;  // downloading
        bool canDownload = false;
        std::string downloadHelp;
        // Offered on a downloaded model: "Show in Folder" and "Delete…", in its menu and its
        // context menu.
        bool hasMenu = false;
        std::string accessibleName;  // "Qwen3 4B, in use"

        friend bool operator==(const Row&, const Row&) = default;
    };

    // The conversation-length pop-up of the model in use.
    struct Length {
        LocalModel model;
        // The items in order, Automatic (0) first; a divider follows it.
        std::vector<std::pair<std::string, std::int64_t>> items;
        std::int64_t selected = 0;  // 0: Automatic
        std::string footer;
        std::string hint;
        // The time limit of one answer beside it: the choices in minutes, labelled, and the one
        // in force.
        std::vector<std::pair<std::string, std::int64_t>> limits;
        std::int64_t limit = 0;

        friend bool operator==(const Length&, const Length&) = default;
    };

    // The confirmation a delete asks for.
    struct DeleteQuestion {
        std::string title;    // "Delete Qwen3 4B?"
        std::string confirm;  // "Delete 2.5 GB"
        std::string message;

        friend bool operator==(const DeleteQuestion&, const DeleteQuestion&) = default;
    };

    // The lines under the main list.
    struct Footer {
        std::vector<std::string> lines;
        // Full form only: "3 GB used · 120 GB free ·", followed by "Show in Folder".
        std::optional<std::string> usage;

        friend bool operator==(const Footer&, const Footer&) = default;
    };

    static constexpr std::size_t moreShown = 6;

    LocalModelsModel(Services services, bool compact);

    bool compact() const { return compact_; }
    // A spinner instead of rows until the first snapshot.
    bool checking() const;

    std::vector<LocalModel> mainRows() const;
    std::vector<LocalModel> moreRows() const;
    // The entries of the More assistants section that show now.
    std::vector<LocalModel> shownMore() const;
    // "Show All 8" while some of them are left out.
    std::optional<std::string> showAllTitle() const;
    Row row(const LocalModel& model) const;
    std::string detail(const LocalModel& model, const AssistantFit& fit) const;
    bool isDownloaded(const LocalModel& model) const;
    bool inUse(const LocalModel& model) const;
    Footer footer() const;
    // The model in use when it is Tovin's own engine's and the form is the full one.
    std::optional<Length> length() const;
    std::optional<DeleteQuestion> deleteQuestion() const;

    const std::string& search() const { return search_; }
    bool showingAll() const { return showingAll_; }
    const std::optional<LocalModel>& deleting() const { return deleting_; }

    // The view shows: asks for the snapshot of the present version and model.
    void appeared();
    // The settings changed elsewhere.
    void settingsChanged();

    void use(const LocalModel& model);
    // Starts the download; the model becomes the one in use once it has finished.
    void download(const LocalModel& model);
    void stop(const LocalModel& model);
    void askDelete(const LocalModel& model);
    void confirmDelete();
    void dismissDelete();
    void setSearch(std::string search);
    void showAll();
    // 0 is Automatic: the model's entry goes.
    void setLength(std::int64_t tokens);
    void setCallMinutes(std::int64_t minutes);
    void showFolder();
    void showInFolder(const LocalModel& model);
    void editList();
    void reloadList();

    // Told of every change to what the view shows.
    [[nodiscard]] ObserverList<>::Token observe(std::function<void()> observer);

  private:
    void refreshIfMoved();
    void changed();

    Services services_;
    bool compact_;
    std::optional<LocalModel> deleting_;
    std::string search_;
    bool showingAll_ = false;
    std::optional<std::string> refreshed_;
    ObserverList<> observers_;
    ObserverList<>::Token downloadsToken_;
    ObserverList<>::Token settingsToken_;
};

}  // namespace tovin
