#pragma once

#include "TovinPlatform/Concurrency/ObserverList.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tovin {

class Dictation;

// The desktop's sound settings, as a command line: the first of GNOME's sound panel and
// PulseAudio's volume control found on PATH; none when neither is installed.
std::optional<std::vector<std::string>> soundSettingsCommand(const std::string& path);
// Starts the sound settings found on the app's PATH and leaves them running; false when they
// could not be started.
bool openSoundSettings();
// What the notice's "Open Sound Settings" runs: openSoundSettings, or nothing (no button) when
// neither program is on the app's PATH.
std::function<void()> soundSettingsOpener();

// The notice under a message field that says why dictation stopped, with the way to the sound
// settings when the microphone could not be heard, and a Dismiss button. Draws nothing while
// there is nothing to say.
//
// Threads: the main thread only.
class DictationProblem final : public QWidget {
  public:
    // `openSettings` is run by "Open Sound Settings"; empty: no such button.
    DictationProblem(Dictation& dictation, std::function<void()> openSettings,
                     QWidget* parent = nullptr);

  private:
    void refresh();

    Dictation& dictation_;
    std::function<void()> openSettings_;
    ObserverList<>::Token token_;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* settings_ = nullptr;
};

}  // namespace tovin
