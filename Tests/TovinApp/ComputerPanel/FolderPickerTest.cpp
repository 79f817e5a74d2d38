// The app's one folder chooser, driven as the person would: the dialog is found while it is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "TovinApp/ComputerPanel/FolderPicker.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// Runs `act` on the chooser's dialog once it is open.
void whenOpen(std::function<void(QFileDialog&)> act) {
    QTimer::singleShot(0, [act = std::move(act)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

TEST(FolderPickerTest, TheDialogAsksForOneFolderThatMayBeNew) {
    testing::qtTestApp();
    QFileDialog dialog;
    FolderPicker::configure(dialog);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_FALSE(dialog.testOption(QFileDialog::ReadOnly));  // "New Folder" stays
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Work Here");
    EXPECT_EQ(dialog.windowTitle(), "Tovin reads from this folder and saves results into it.");
}

TEST(FolderPickerTest, CancelledGivesNoneAndConfirmedGivesTheFolderMadeInIt) {
    testing::qtTestApp();
    whenOpen([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(FolderPicker::choose(), std::nullopt);

    const fs::path home = std::getenv("HOME");
    whenOpen([home](QFileDialog& dialog) {
        // As the dialog's "New Folder" does: made inside the folder shown, then chosen.
        dialog.setDirectory(QString::fromStdString(home.string()));
        ASSERT_TRUE(QDir(QString::fromStdString(home.string())).mkdir("Tax return"));
        dialog.selectFile(QString::fromStdString((home / "Tax return").string()));
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    const std::optional<Url> chosen = FolderPicker::choose();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(fs::path(chosen->filePath()), home / "Tax return");
}

}  // namespace
}  // namespace tovin
