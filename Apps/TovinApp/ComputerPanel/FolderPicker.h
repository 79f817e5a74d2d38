#pragma once

#include <optional>
#include <string_view>

#include "TovinPlatform/Core/Url.h"

class QFileDialog;
class QWidget;

namespace tovin {

// The app's one folder chooser: a modal dialog for a single folder, in which new folders may be
// made, confirmed with "Work Here". It stores nothing and changes nothing; what the folder is for
// is the caller's choice (a project's folder, the task's working folder).
//
// Threads: the main thread only. `choose` returns when the dialog closes.
namespace FolderPicker {

// Shown as the dialog's title; used as written, never translated.
inline constexpr std::string_view message =
    "Tovin reads from this folder and saves results into it.";
inline constexpr std::string_view confirm = "Work Here";

// Sets a dialog up as the chooser: folders only, one of them, new folders allowed, Qt's own
// dialog (the desktop's portal dialog can't be made modal to our window everywhere).
void configure(QFileDialog& dialog);

// Asks the person for one folder; none when the dialog was cancelled or chose nothing. The dialog
// is modal to `parent`, or to the active window when none is given.
std::optional<Url> choose(QWidget* parent = nullptr);

}  // namespace FolderPicker
}  // namespace tovin
