#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovinApp/LiveReply/ReplySlot.h"
#include "TovinApp/Navigation/Navigator.h"
#include "TovinApp/Plugins/SkillDraft.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/TaskDetailView/ChatFollow.h"
#include "TovinApp/TaskDetailView/FinishedTaskBlock.h"
#include "TovinApp/TaskDetailView/HelpActions.h"
#include "TovinApp/TaskDetailView/TaskDetailView.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace tovin {

class AttachmentChips;
class ChatHeader;
class Composer;
class WorkWithButton;
class ContextRing;
class Dictation;
class LiveWorking;
class PanelToggle;
class PlanChecklist;
class ReplyView;
class SkillEditor;
class UserDefaults;
class WalkthroughBar;

// The page of one task: its toolbar row (header, Stop, the panel toggle), the conversation that
// follows its end — request, entries, the help card, the live reply, the end of the task, the
// footer, the plan and the working line — and the composer, which steers a task under way and
// follows up one that ended. It draws each snapshot the main window hands it, keeping the views
// of entries by their ids so that a new snapshot appends, updates in place and drops, and keeps
// what the person typed and attached for as long as the page lives.
//
// Threads: the main thread only. The settle wait and the reply's ticks are delayed closures on
// the store's executor, dropped with the page.
class TaskPage final : public QWidget {
  public:
    struct Services {
        std::shared_ptr<MainExecutor> main;  // the store's executor
        Clock* clock = nullptr;              // the view clock when null
        std::shared_ptr<HelpConnector> connector;
        std::shared_ptr<UserDefaults> defaults;  // the standard ones when null
        Dictation* dictation = nullptr;          // none: the microphone only shows the bar's
        std::shared_ptr<WalkthroughBar> bar;     // the command bar, for its microphone
        std::shared_ptr<Announcer> announcer;
        // The window that shows the page: its computer panel, the preview of a file of the
        // results, the memory window to write down something to remember. None: none of them.
        Navigator* navigator = nullptr;
        // Makes the composer's assistant picker; without it the assistant is only named.
        std::function<QWidget*()> assistantPicker;
        // The inline view of a web page a finished task made; none: no inline page.
        PageSectionMaker pageSection;
    };

    static constexpr Clock::Duration settleAfter = std::chrono::milliseconds(500);

    TaskPage(PrototypeStore& store, Services services, QWidget* parent = nullptr);
    ~TaskPage() override;

    // The newest snapshot of the shown task (or another task).
    void setTask(const TovinTask& task);
    const std::optional<TovinTask>& task() const { return task_; }
    // The computer panel opened or closed.
    void panelChanged();

    // The window title: the task's title, and its project's name.
    std::string title() const;

    // The composer's send button.
    void send();
    void addAttachments(const std::vector<Url>& files);
    // Addresses dropped on the page: refused while the task is under way; otherwise its files are
    // attached. Whether the drop was taken.
    bool drop(const std::vector<Url>& dropped);
    const std::vector<Url>& attachments() const { return attachments_; }

    // The skill draft shown in the page's skill sheet ("Save as Skill" on a finished task makes
    // one with SkillDraft::learnedFrom); setting one opens the sheet, and closing the sheet
    // clears it. None closes the sheet.
    void setSkillDraft(std::optional<SkillDraft> draft);
    const std::optional<SkillDraft>& skillDraft() const { return skillDraft_; }
    SkillEditor* skillSheet() const;

    // For tests and screenshots.
    ChatFollow& follow() { return follow_; }
    bool settled() const { return settled_; }
    QScrollArea* scroller() const { return scroller_; }
    Composer* composer() const { return composer_; }
    ChatHeader* header() const { return header_; }
    QAbstractButton* stopButton() const;
    QToolButton* jumpButton() const { return jump_; }
    QWidget* helpView() const;
    ReplyView* reply() const { return reply_; }
    LiveWorking* working() const { return working_; }
    QWidget* endView() const { return endSlot_; }
    QWidget* footerView() const { return footer_; }
    QWidget* planView() const;
    // The entries' views in their order, and the view of one entry.
    std::vector<QWidget*> entryViews() const;
    QWidget* entryView(const Uuid& id) const;
    // Scrolls to the end now (tests; the page itself waits for the next layout).
    void scrollToEndNow();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Entry {
        TaskDetailView::Item item;
        QWidget* view = nullptr;
    };

    void buildToolbar(QVBoxLayout* page);
    void buildComposerArea(QVBoxLayout* page);
    void refreshToolbar();
    void refreshEntries();
    QWidget* makeEntry(const TaskDetailView::Item& item);
    bool updateEntry(Entry& entry, const TaskDetailView::Item& item);
    QWidget* browserCard(const TaskStep& step);
    void refreshHelp();
    void dropHelp();
    void refreshEnd();
    void refreshFooter();
    void refreshPlan();
    void refreshWorking();
    void refreshComposer();
    void refreshMic();
    QWidget* assistantPicker();
    // The works-with chooser of the follow-up, then the assistant picker.
    QWidget* composerAccessory();
    void setMessage(const std::string& text);
    void setAttachments(std::vector<Url> files);
    void chooseFiles();
    void restartSettle();
    void settle();
    void scrollToEnd(bool animated = false);
    void sampleScroll();
    void refreshJump();
    void jump();
    void placeJump();
    bool isActive() const;
    TaskSpeaker speaker() const;

    PrototypeStore& store_;
    Services services_;
    std::optional<TovinTask> task_;
    ChatFollow follow_;
    ChatFollow::Token followToken_;
    bool settled_ = false;
    MainExecutor::Delayed settleWait_;
    std::string message_;
    std::vector<Url> attachments_;
    bool pickingFiles_ = false;
    std::unique_ptr<WritingWatch> watch_;

    // The conversation.
    QScrollArea* scroller_ = nullptr;
    QWidget* column_ = nullptr;
    QLabel* created_ = nullptr;
    QWidget* request_ = nullptr;
    QVBoxLayout* entriesBox_ = nullptr;
    std::map<Uuid, Entry> entries_;
    std::vector<Uuid> order_;
    QWidget* waiting_ = nullptr;
    QVBoxLayout* helpBox_ = nullptr;
    QPointer<QWidget> help_;
    std::optional<HelpRequest> helpShown_;
    bool helpIsApproval_ = false;
    ReplyView* reply_ = nullptr;
    QVBoxLayout* endBox_ = nullptr;
    QWidget* endSlot_ = nullptr;
    std::string endKey_;
    QVBoxLayout* footerBox_ = nullptr;
    QWidget* footer_ = nullptr;
    std::optional<TaskDetailView::Footer> footerShown_;
    QVBoxLayout* planBox_ = nullptr;
    PlanChecklist* plan_ = nullptr;
    QWidget* planCard_ = nullptr;  // the plan in its card
    LiveWorking* working_ = nullptr;
    QWidget* anchor_ = nullptr;
    QToolButton* jump_ = nullptr;
    QVariantAnimation* jumpFade_ = nullptr;
    std::optional<ScrollSpot> lastSpot_;
    bool oneStep_ = false;  // a wheel step or scroll key without a phase
    bool endPending_ = false;

    // The toolbar row.
    ChatHeader* header_ = nullptr;
    QToolButton* stop_ = nullptr;
    PanelToggle* panelToggle_ = nullptr;

    // The composer area.
    QVBoxLayout* composerBox_ = nullptr;
    AttachmentChips* chips_ = nullptr;
    Composer* composer_ = nullptr;
    QPointer<WorkWithButton> workWith_;
    ContextRing* ring_ = nullptr;
    std::optional<std::pair<bool, bool>> composerKind_;  // (active, with a gauge)
    // The skill sheet.
    std::optional<SkillDraft> skillDraft_;
    QPointer<SkillEditor> skillSheet_;
    std::vector<std::shared_ptr<void>> tokens_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovin
