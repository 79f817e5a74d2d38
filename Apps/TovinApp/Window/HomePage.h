#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovinApp/Window/HomeExample.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"

class QBoxLayout;
class QFileDialog;
class QLabel;
class QPushButton;

namespace tovin {

class AttachmentChips;
class Composer;
class MentionList;
class MentionSearch;
class PrototypeStore;
class WorkWithButton;

// The request the home page is writing: it lives with the main window, so a half-written request
// comes back when the home page shows again.
struct HomeDraft {
    std::string message;
    std::vector<Url> attachments;
    std::optional<Uuid> project;
};

// Sends the home composer's request: trims it, ignores a blank one, starts the task and empties
// the composer (text, attachments, project); the chosen specialist stays.
bool startFirst(PrototypeStore& store, HomeDraft& draft);

// The page where a request is typed: greeting and mascot (or the chosen specialist), a line on
// what Tovin does, the example pager, the attached files and the composer. Files come by drop
// (files and folders) or through the attach button's file chooser (files), never twice.
class HomePage final : public QWidget {
  public:
    HomePage(PrototypeStore& store, HomeDraft& draft, QWidget* parent = nullptr);

    // The symbols the page may draw as it is first shown (names and sizes), to draw ahead.
    static std::vector<std::pair<std::string_view, int>> firstSymbols();

    // Shown again: a new greeting (never the last one) and a fresh pager.
    void appear();
    // The pager's 8-second beat.
    void tickExamples();
    const std::string& greeting() const { return greeting_; }
    // Adds files not attached yet, in order (dropped or chosen).
    void attach(const std::vector<Url>& files);
    // What still keeps the chosen assistant from running, read on every refresh of the page; the
    // warning row shows while it gives a text. The assistant settings supply it; until then no
    // problem is known.
    void setSetupProblem(std::function<std::optional<std::string>()> problem);
    void refreshWarning();
    // Puts the assistant picker beside the composer's attach button (the page takes it over).
    void setAssistantPicker(QWidget* picker);
    QWidget* warning() const { return warning_; }
    Composer* composer() const { return composer_; }
    AttachmentChips* chips() const { return chips_; }
    // The works-with chooser beside the composer.
    WorkWithButton* workWith() const { return workWith_; }

    // The files offered while an "@" mention is typed in the composer, above it: Down and Up move
    // the highlight, Return or Tab attach the highlighted file (Tab does nothing else; Return
    // sends when nothing is highlighted), Escape removes the mention. Without a search, "@" is
    // only a character.
    void setMentions(std::unique_ptr<MentionSearch> mentions);
    MentionSearch* mentions() const { return mentions_.get(); }
    MentionList* mentionList() const { return mentionList_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void refreshHeading();
    void refreshExamples();
    void refreshChips();
    void send();
    void chooseFiles();

    PrototypeStore& store_;
    HomeDraft& draft_;
    std::string greeting_;
    HomeExamplesPager pager_;
    QWidget* mascot_ = nullptr;
    QBoxLayout* headingBox_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* role_ = nullptr;
    QWidget* examples_ = nullptr;  // the cards' grid
    QBoxLayout* dots_ = nullptr;
    AttachmentChips* chips_ = nullptr;
    std::function<std::optional<std::string>()> setupProblem_;
    QWidget* warning_ = nullptr;
    QLabel* warningIcon_ = nullptr;
    QLabel* warningText_ = nullptr;
    Composer* composer_ = nullptr;
    WorkWithButton* workWith_ = nullptr;
    QBoxLayout* accessoryRow_ = nullptr;
    QWidget* picker_ = nullptr;
    QPointer<QFileDialog> picking_;
    bool hovering_ = false;
    std::vector<std::shared_ptr<void>> tokens_;

    // The "@" mention: the text cut back to before its "@", the file attached when one is picked.
    void followMention();
    void endMention(const std::optional<Url>& picked);
    std::unique_ptr<MentionSearch> mentions_;
    MentionList* mentionList_ = nullptr;
    std::shared_ptr<void> mentionToken_;
};

}  // namespace tovin
