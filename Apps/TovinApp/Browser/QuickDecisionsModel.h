#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TovinCore/Models/LocalModel.h"
#include "TovinInfer/Decisions/OllamaDevareRuv.h"
#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

class AssistantDownloads;
class MainExecutor;

// The quick-decisions section without its widgets: whether a small decision model on this
// computer picks browser steps (Oska, downloaded into Tovin, or Nimble served by Ollama), with the
// way to get either.
//
// What Ollama can do is asked afresh when the section shows (`appeared`) and after every pull; a
// pull runs on a worker and its progress lands on the main thread in the order Ollama sent it,
// before the pull's end. Oska's download belongs to the download manager: the section only starts
// it and shows its progress. Nothing here is stored.
//
// Threads: the main thread only (the executor's). A pull that outlives the model goes on; its
// later results land nowhere.
class QuickDecisionsModel {
  public:
    struct Services {
        // Required: the main thread's executor and the download manager.
        std::shared_ptr<MainExecutor> main;
        std::shared_ptr<AssistantDownloads> downloads;
        // Runs a call to Ollama off the main thread; a thread of its own each by default.
        std::function<void(std::function<void()>)> worker;
        // What Ollama can do, asked afresh (DevareRuvFinder::shared().status(true)).
        std::function<OllamaDevareRuv::Status()> status;
        // Has Ollama fetch Nimble, reporting each share received; throws as
        // OllamaDevareRuv::pull does.
        std::function<void(const std::function<void(double)>& progress)> pull;
        // Whether Oska's files are all there, and the record it is downloaded with.
        std::function<bool()> installed;
        std::optional<LocalModel> small;
        // Opens a web address (ExternalOpen::url).
        std::function<void(std::string_view)> openAddress;
    };

    static constexpr std::string_view ollamaPage = "https://ollama.com/download/linux";
    static constexpr std::string_view pullFailed = "Ollama couldn’t download Nimble. Try again.";

    // What the "With Ollama" row offers.
    enum class OllamaAction { pulling, getNimble, updateOllama, getOllama };

    // What the section shows, in the interface language.
    struct View {
        std::string summary;  // "On, with Oska in Tovin", "Checking…", "Off"…
        // The two rows that get a decision model; absent once Oska is installed.
        bool offersBoth = false;
        // "In Tovin": Oska's progress while it downloads, else the button.
        std::optional<double> downloading;
        std::string downloadTitle;  // "Download Oska"
        std::string downloadHelp;   // "Download 0.8 GB from Hugging Face"
        // "With Ollama".
        OllamaAction ollama = OllamaAction::getOllama;
        std::optional<double> pulling;
        std::string ollamaTitle;  // "Get Nimble", "Update Ollama 0.34", "Get Ollama"
        std::string ollamaHelp;
        // The last pull's failure, as it is shown.
        std::optional<std::string> problem;
        std::string footer;

        friend bool operator==(const View&, const View&) = default;
    };

    explicit QuickDecisionsModel(Services services);
    ~QuickDecisionsModel();
    QuickDecisionsModel(const QuickDecisionsModel&) = delete;
    QuickDecisionsModel& operator=(const QuickDecisionsModel&) = delete;

    View view() const;
    const std::optional<OllamaDevareRuv::Status>& status() const { return status_; }

    // Asks Ollama what it can do now.
    void appeared();
    // Starts Oska's download.
    void download();
    // Has Ollama fetch Nimble; nothing while a pull runs.
    void getNimble();
    // Opens Ollama's download page.
    void openOllama();

    // Told whenever the view may have changed, the download manager's changes included.
    [[nodiscard]] ObserverList<>::Token observe(std::function<void()> observer);

    // "On, with Nimble in Ollama" for the model "nimble": each word of the name capitalised.
    static std::string capitalisedWords(std::string_view name);

  private:
    void askOllama();
    void changed();

    Services services_;
    std::optional<OllamaDevareRuv::Status> status_;
    std::optional<double> pulling_;
    std::optional<std::string> problem_;
    ObserverList<> observers_;
    ObserverList<>::Token downloadsToken_;
    std::shared_ptr<QuickDecisionsModel*> alive_;
};

}  // namespace tovin
