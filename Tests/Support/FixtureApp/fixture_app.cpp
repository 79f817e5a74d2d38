// "Fixture Notes" in Qt 6 Widgets: a Save button that changes a label and a 3 × 3 table ("A1" to
// "C3") whose rows show only as row headers and cells, as Qt gives them. Started by the driver's
// and the desktop-apps connector's tests with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. FIXTURE_STATE
// names a file: the cells start empty, and Save writes each cell that holds something to it as
// "address<TAB>text" lines, for a test to check what a task put where.
#include <signal.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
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

    // Goes with the test that started it, even when the test dies without ending it.
    const long owner =
        std::atol(std::getenv("TOVIN_FIXTURE_OWNER") ? std::getenv("TOVIN_FIXTURE_OWNER") : "0");
    QTimer watch;
    if (owner > 0) {
        QObject::connect(&watch, &QTimer::timeout, &app, [owner] {
            if (kill(static_cast<pid_t>(owner), 0) != 0) {
                QApplication::quit();
            }
        });
        watch.start(250);
    }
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
