#include "TovinApp/ComputerPanel/FolderPicker.h"

#include <QApplication>
#include <QFileDialog>

namespace tovin::FolderPicker {

void configure(QFileDialog& dialog) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept,
                        QString::fromUtf8(confirm.data(), static_cast<qsizetype>(confirm.size())));
    dialog.setWindowTitle(
        QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
    dialog.setWindowModality(Qt::ApplicationModal);
}

std::optional<Url> choose(QWidget* parent) {
    QFileDialog dialog(parent != nullptr ? parent : QApplication::activeWindow());
    configure(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) {
        return std::nullopt;
    }
    return Url::fromFilePath(chosen.front().toStdString());
}

}  // namespace tovin::FolderPicker
