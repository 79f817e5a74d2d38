#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "TovinApp/SaveResults/SaveResults.h"
#include "TovinCore/Task/TaskResult.h"
#include "TovinCore/Task/TaskStep.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Core/Url.h"

class QAbstractButton;

namespace tovin {

class PrototypeStore;
class ResultView;

// The inline view of a web page a task made, reloaded when its count changes. Made by the app's
// maker (it needs the web engine, which only the program links).
class PageSection : public QWidget {
  public:
    using QWidget::QWidget;
    // The container's reload count: a change reloads the page.
    virtual void setReload(int reload) = 0;
};

// Makes the section for a page with the container's reload count.
using PageSectionMaker = std::function<PageSection*(const Url& page, int reload)>;

// What a finished task ends with on its page: its results on a card with what follows from them
// (open, schedule, remember, save as a skill, save the files elsewhere) and the web page it made
// shown inline; without results, only "Save as Skill", and only when the task did enough work.
// It keeps only the page's reload count.
//
// Threads: the main thread; the rules run anywhere.
class FinishedTaskBlock final : public QWidget {
  public:
    struct Wiring {
        // Opens the preview window on a file of the results.
        std::function<void(const Url&)> openPreview;
        // Opens the memory window.
        std::function<void()> remember;
        // Starts the skill editor on what this task did.
        std::function<void(const TovinTask&)> saveSkill;
        // The saving row's services; without a `main` executor no row is shown.
        SaveResults::Services saving;
        // None: no inline page.
        PageSectionMaker pageSection;
    };

    // Whether the way the task went is worth a skill: at least three finished steps of the
    // assistant that did more than look things up, reload or use a skill.
    static bool worthASkill(const std::vector<TaskStep>& steps);
    // The web page among the results: the first file location ending in ".html" or ".htm",
    // in any case; none when there is none.
    static std::optional<Url> webPage(const std::vector<TaskResult>& results);

    FinishedTaskBlock(const TovinTask& task, PrototypeStore& store, Wiring wiring,
                      QWidget* parent = nullptr);

    // For tests and screenshots.
    ResultView* resultView() const { return results_; }
    SaveResults* savingRow() const { return saving_; }
    PageSection* pageSection() const { return section_; }
    // The lone "Save as Skill" of a task without results.
    QAbstractButton* saveSkillButton() const { return saveSkill_; }
    int pageReload() const { return pageReload_; }
    void reloadPage();

  private:
    ResultView* results_ = nullptr;
    QPointer<SaveResults> saving_;
    QPointer<PageSection> section_;
    QAbstractButton* saveSkill_ = nullptr;
    int pageReload_ = 0;
};

}  // namespace tovin
