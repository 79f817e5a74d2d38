#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

class QVariantAnimation;

namespace tovin {

class AttachmentChips;
class CommandBarController;
class CommandField;
class DictationProblem;
class MentionList;

// What the quick-entry bar shows: the command field, the dictation notice while the shared
// dictation has a problem to tell, and, while files are attached or a mention is typed, a box
// with the chips and the mention list. Everything comes from the controller, its mention search
// and the shared dictation; the view keeps no state of its own but the field's focus. Files
// dropped on it (a uri-list) go to the controller, which skips what is not a file.
//
// Threads: the main thread only.
class CommandBarView final : public QWidget {
  public:
    // `openSoundSettings` is the notice's "Open Sound Settings"; empty: no such button.
    CommandBarView(CommandBarController& controller, std::function<void()> openSoundSettings,
                   QWidget* parent = nullptr);

    CommandField* field() const { return field_; }
    AttachmentChips* chips() const { return chips_; }
    MentionList* mentionList() const { return mentionList_; }
    QWidget* problemBox() const { return problemBox_; }
    QWidget* filesBox() const { return filesBox_; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void refresh();
    // The chips-and-list box fades in as it appears, at once while motion is reduced.
    void fadeInFiles();

    CommandBarController& controller_;
    CommandField* field_ = nullptr;
    QWidget* problemBox_ = nullptr;
    QWidget* filesBox_ = nullptr;
    AttachmentChips* chips_ = nullptr;
    MentionList* mentionList_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    std::vector<std::shared_ptr<void>> tokens_;
};

}  // namespace tovin
