#pragma once

#include <QWidget>

#include "TovinApp/Services/Updater.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tovin {

// The card in the main window's sidebar, above Plugins and Settings, that is there only while a
// newer version is offered: the version, its notes (three lines at most), and the install's
// progress, its failure with "Try Again", or "Update and Restart". Both buttons start an install,
// never a check. It follows the updater through its observer.
//
// Its card is made the first time there is something to show: until then the notice is an empty,
// hidden widget and the accessors below give null.
//
// Threads: the main thread only. The updater must outlive the notice.
class UpdateNotice final : public QWidget {
  public:
    explicit UpdateNotice(Updater& updater, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* notesLabel() const { return notes_; }
    QLabel* captionLabel() const { return caption_; }
    QProgressBar* progressBar() const { return bar_; }
    QPushButton* button() const { return button_; }

  private:
    void build();
    void refresh();

    Updater& updater_;
    Updater::Token watching_;
    QLabel* title_ = nullptr;
    QLabel* notes_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* caption_ = nullptr;
    QPushButton* button_ = nullptr;
};

}  // namespace tovin
