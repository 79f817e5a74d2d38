#pragma once

#include "TovinApp/LocalModels/AssistantDownloads.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinPlatform/Concurrency/ObserverList.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QWidget>

namespace tovin {

class DictationTidying;
struct TovinSettings;

// What the dictation section of the settings shows, worked out from the settings, the tidier and
// the download manager.
struct DictationSettingsRows {
    enum class TidiedBy { none, model, simpleRules, downloading };

    // The dictation language named in its own language, each word capitalised.
    std::string language;
    bool tidy = true;
    TidiedBy tidiedBy = TidiedBy::none;
    // `model`: the tidying model's name.
    std::string modelName;
    // `simpleRules`: the download button and its tooltip; `downloading`: the progress so far.
    std::optional<LocalModel> dedicated;
    std::string downloadTitle;
    std::string downloadTooltip;
    std::optional<double> progress;

    static DictationSettingsRows make(
        const TovinSettings& settings, const DictationTidying& tidying,
        const AssistantDownloads& downloads, std::string_view speechLocale,
        const std::function<std::optional<LocalModel>(std::string_view)>& named);

    // The language of `speechLocale` ("en" without one) as that locale names it, each word
    // capitalised; "English" when no name is found.
    static std::string languageName(std::string_view speechLocale);
};

// The dictation section of the settings window: the language, the tidy switch and who tidies.
//
// Threads: the main thread only.
class DictationSettings final : public QWidget {
  public:
    struct Binding {
        std::function<TovinSettings()> get;
        std::function<void(const TovinSettings&)> set;
    };

    DictationSettings(Binding settings, std::shared_ptr<AssistantDownloads> downloads,
                      std::shared_ptr<DictationTidying> tidying, std::string speechLocale,
                      std::function<std::optional<LocalModel>(std::string_view)> named = {},
                      QWidget* parent = nullptr);

    // Draws the rows again from the settings and the download manager.
    void refresh();

  private:
    Binding settings_;
    std::shared_ptr<AssistantDownloads> downloads_;
    std::shared_ptr<DictationTidying> tidying_;
    std::string speechLocale_;
    std::function<std::optional<LocalModel>(std::string_view)> named_;
    ObserverList<>::Token downloadsToken_;
    QWidget* rows_ = nullptr;
};

}  // namespace tovin
