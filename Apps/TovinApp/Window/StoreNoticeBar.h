#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>

class QVBoxLayout;

namespace tovin {

// The strip at the top of the main window that says what happened to the things Tovin keeps for
// the person (StoreNotices): a file set aside and where, tasks that could not be read, preferences
// or tasks that can't be saved and why. One row per notice, each with "Show in Folder" when it
// names a place and a close button; hidden while there is nothing to say. Notices posted on any
// thread reach it through the main loop.
//
// Main thread.
class StoreNoticeBar : public QWidget {
  public:
    using Reveal = std::function<void(const std::filesystem::path&)>;

    explicit StoreNoticeBar(Reveal reveal, QWidget* parent = nullptr);
    ~StoreNoticeBar() override;

    // Shows the notices as they are now.
    void refresh();

  private:
    Reveal reveal_;
    QVBoxLayout* rows_ = nullptr;
};

}  // namespace tovin
