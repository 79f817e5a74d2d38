#pragma once

#include <optional>
#include <string>

class QWidget;

namespace tovin::QuitCheck {

// What quitting would lose, while the tasks can't be saved (StoreNotices::unsavedTasks): the
// question put to the person before the app quits. Nothing while everything is saved.
struct Question {
    std::string title;
    std::string detail;
};
std::optional<Question> question();

// Asks the question when there is one ("Quit Anyway" or "Cancel") and says whether to quit; true
// at once when everything is saved. Main thread.
bool mayQuit(QWidget* parent);

// For a quit nobody could be asked about (the session ends): what is lost goes to the problem log
// and standard error. Nothing while everything is saved.
void sayWhatIsLost();

}  // namespace tovin::QuitCheck
