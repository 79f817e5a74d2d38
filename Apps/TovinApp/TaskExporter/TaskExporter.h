#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "TovinCore/Task/TovinTask.h"

class QMessageBox;
class QWidget;

namespace tovin {

// Writing one task out for the person, as a Markdown document or as JSON, into a file they name
// in a save dialog. It keeps nothing: every call asks, writes and shows the file.
//
// Threads: the main thread (the dialogs are modal); `content` and `filter` run anywhere.
namespace TaskExporter {

enum class Format { markdown, json };

// "md" or "json".
std::string_view extension(Format format);
// The save dialog's one filter: "Markdown (*.md)" or "JSON (*.json)".
QString filter(Format format);
// The bytes written: the Markdown in UTF-8, or the JSON. Throws what `TaskExport::json` throws.
std::string content(const TovinTask& task, Format format);

// The modal parts, injected so that tests script them.
struct Panels {
    // The save dialog: proposes `name` (in the home folder) with the one filter and asks before
    // replacing a file; the chosen path, or nothing when cancelled.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, const QString& name,
                                                       const QString& filter)>
        chooseFile;
    // Tells the person the export failed, with the error's sentence; modal.
    std::function<void(QWidget* parent, const std::string& error)> alert;
    // Shows the written file, selected, in the file manager.
    std::function<void(const std::filesystem::path& file)> reveal;

    // The app's: Qt's save dialog, a message box, `ExternalOpen::reveal`.
    static Panels standard();
};

// The failure's message box, plain text, not yet shown (the caller owns it).
QMessageBox* alertBox(QWidget* parent, const std::string& error);

// Asks for a file, writes the task into it atomically (replacing what was there) and reveals it.
// A cancel writes nothing; a failure to make the content or to write it is told through the alert
// and leaves no file behind.
void save(const TovinTask& task, Format format, QWidget* parent = nullptr,
          const Panels& panels = Panels::standard());

}  // namespace TaskExporter

}  // namespace tovin
