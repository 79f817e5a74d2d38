// "Fixture Notes" in Qt 6 Widgets: a Save button that changes a label and a 3 × 3 table ("A1" to
// "C3") whose rows show only as row headers and cells, as Qt gives them. Started by the driver's
// and the desktop-apps connector's tests with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
#include <signal.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Fixture Notes");
    auto* layout = new QVBoxLayout(&window);
    auto* status = new QLabel("Not saved");
    auto* save = new QPushButton("Save");
    QObject::connect(save, &QPushButton::clicked, status, [status] { status->setText("Saved"); });
    auto* table = new QTableWidget(3, 3);
    table->setAccessibleName("Cells");
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            table->setItem(
                row, column,
                new QTableWidgetItem(QString(QChar('A' + column)) + QString::number(row + 1)));
        }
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
    return app.exec();
}
