// "Fixture Notes" in Qt 6 Widgets: a Save button that changes a label and a 3 × 3 table ("A1" to
// "C3") whose rows show only as row headers and cells, as Qt gives them. Started by the driver's
// and the desktop-apps connector's tests with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. FIXTURE_STATE
// names a file: the cells start empty, and Save writes each cell that holds something to it as
// "address<TAB>text" lines, for a test to check what a task put where.
//
// FIXTURE_DIALOG set: "Clear Data" instead, a dialog whose choice is a list's selected row (the
// one the file "<CLEAR_DATA_STATE>.choice" names, "Delete all history" without it) and whose
// default button, OK, writes what was cleared as {"cleaned": [...]} to the file CLEAR_DATA_STATE
// names. FIXTURE_DIALOG=unnamed: its buttons carry no words and no icons, as an app's own
// drawn buttons do, and a third, "Help", is told only by its tooltip.
#include <signal.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Goes with the test that started it, even when the test dies without ending it.
void endWithOwner(QTimer& watch) {
    const long owner =
        std::atol(std::getenv("TOVIN_FIXTURE_OWNER") ? std::getenv("TOVIN_FIXTURE_OWNER") : "0");
    if (owner > 0) {
        QObject::connect(&watch, &QTimer::timeout, qApp, [owner] {
            if (kill(static_cast<pid_t>(owner), 0) != 0) {
                QApplication::quit();
            }
        });
        watch.start(250);
    }
}

int clearData(QApplication& app) {
    QDialog dialog;
    dialog.setWindowTitle("Clear Data");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Clear browsing data"));
    auto* list = new QListWidget;
    list->setAccessibleName("What to clear");
    QString choice = "Delete all history";
    if (const char* state = std::getenv("CLEAR_DATA_STATE")) {
        std::ifstream named(std::string(state) + ".choice");
        std::string line;
        if (std::getline(named, line) && !line.empty()) {
            choice = QString::fromStdString(line);
        }
    }
    for (const QString& option : {QString("Clear cached images"), QString("Delete all history")}) {
        auto* row = new QListWidgetItem(option, list);
        if (option == choice) {
            list->setCurrentItem(row);
        }
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    if (std::string(std::getenv("FIXTURE_DIALOG")) == "unnamed") {
        for (QAbstractButton* button : buttons->buttons()) {
            button->setText({});
            button->setIcon(QIcon());
        }
        auto* help = new QPushButton;
        help->setToolTip("Help");
        buttons->addButton(help, QDialogButtonBox::HelpRole);
    }
    layout->addWidget(buttons);
    auto* status = new QLabel("Nothing cleaned");
    layout->addWidget(status);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &app, &QApplication::quit);
    QObject::connect(buttons, &QDialogButtonBox::accepted, status, [list, status] {
        QStringList cleaned;
        for (const QListWidgetItem* row : list->selectedItems()) {
            cleaned << (row->text() == "Delete all history" ? "history" : "cache");
        }
        if (const char* path = std::getenv("CLEAR_DATA_STATE")) {
            std::ofstream out(std::string(path) + ".part");
            out << "{\"cleaned\": [";
            for (int i = 0; i < cleaned.size(); ++i) {
                out << (i > 0 ? ", " : "") << '"' << cleaned[i].toStdString() << '"';
            }
            out << "]}";
            out.close();
            std::rename((std::string(path) + ".part").c_str(), path);
        }
        status->setText("Cleaned: " + cleaned.join(", ") + ".");
    });
    QTimer watch;
    endWithOwner(watch);
    dialog.show();
    list->setFocus();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (std::getenv("FIXTURE_DIALOG") != nullptr) {
        return clearData(app);
    }
    QWidget window;
    window.setWindowTitle("Fixture Notes");
    auto* layout = new QVBoxLayout(&window);
    auto* status = new QLabel("Not saved");
    auto* save = new QPushButton("Save");
    QObject::connect(save, &QPushButton::clicked, status, [status] { status->setText("Saved"); });
    // FIXTURE_SHEET set: a sheet of 2000 rows and 40 columns, scrolled to row 100 and column E,
    // each cell holding its own address, as a spreadsheet's far more cells than a reading takes.
    const bool sheet = std::getenv("FIXTURE_SHEET") != nullptr;
    const char* stateFile = std::getenv("FIXTURE_STATE");
    const int rows = sheet ? 2000 : 3;
    const int columns = sheet ? 40 : 3;
    auto* table = new QTableWidget(rows, columns);
    table->setAccessibleName("Cells");
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QString letters =
                column < 26 ? QString(QChar('A' + column))
                            : QString(QChar('A' + column / 26 - 1)) + QChar('A' + column % 26);
            table->setItem(
                row, column,
                new QTableWidgetItem(stateFile != nullptr ? QString()
                                                          : letters + QString::number(row + 1)));
        }
    }
    if (stateFile != nullptr) {
        QObject::connect(save, &QPushButton::clicked, table, [table, stateFile] {
            std::ofstream out(stateFile);
            for (int row = 0; row < table->rowCount(); ++row) {
                for (int column = 0; column < table->columnCount(); ++column) {
                    const QTableWidgetItem* item = table->item(row, column);
                    if (item != nullptr && !item->text().isEmpty()) {
                        out << char('A' + column) << row + 1 << '\t' << item->text().toStdString()
                            << '\n';
                    }
                }
            }
        });
    }
    layout->addWidget(save);
    layout->addWidget(table);
    layout->addWidget(status);

    QTimer watch;
    endWithOwner(watch);
    window.resize(420, 320);
    window.show();
    if (sheet) {
        QTimer::singleShot(0, table, [table] {
            table->scrollToItem(table->item(99, 4), QAbstractItemView::PositionAtTop);
            table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->value());
        });
    }
    return app.exec();
}
