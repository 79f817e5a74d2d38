#include "TovinApp/TaskExporter/TaskExporter.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <exception>
#include <memory>
#include <utility>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Task/TaskList.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Files/Files.h"

namespace tovin::TaskExporter {
namespace {

QString exporterText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<std::filesystem::path> askForFile(QWidget* parent, const QString& name,
                                                const QString& filter) {
    QFileDialog dialog(parent, exporterText(loc("Export Task")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDirectory(QDir::home());
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace

std::string_view extension(Format format) {
    return format == Format::json ? "json" : "md";
}

QString filter(Format format) {
    return format == Format::json ? QStringLiteral("JSON (*.json)")
                                  : QStringLiteral("Markdown (*.md)");
}

std::string content(const TovinTask& task, Format format) {
    return format == Format::json ? TaskExport::json(task) : TaskExport::markdown(task);
}

QMessageBox* alertBox(QWidget* parent, const std::string& error) {
    auto* box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(exporterText(loc("Couldn’t export the task")));
    box->setInformativeText(QString::fromStdString(error));
    box->setStandardButtons(QMessageBox::Ok);
    return box;
}

Panels Panels::standard() {
    Panels panels;
    panels.chooseFile = &askForFile;
    panels.alert = [](QWidget* parent, const std::string& error) {
        std::unique_ptr<QMessageBox> box(alertBox(parent, error));
        box->exec();
    };
    panels.reveal = [](const std::filesystem::path& file) { ExternalOpen::reveal({file}); };
    return panels;
}

void save(const TovinTask& task, Format format, QWidget* parent, const Panels& panels) {
    const std::string name = TaskExport::fileName(task, extension(format));
    const std::optional<std::filesystem::path> file =
        panels.chooseFile(parent, QString::fromStdString(name), filter(format));
    if (!file || file->empty()) {
        return;
    }
    try {
        files::writeAtomically(*file, content(task, format));
    } catch (const std::exception& error) {
        panels.alert(parent, error.what());
        return;
    }
    panels.reveal(*file);
}

}  // namespace tovin::TaskExporter
