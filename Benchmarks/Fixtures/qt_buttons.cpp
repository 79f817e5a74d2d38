// A Qt 6 window of many buttons ("Fixture Buttons"), for timing a look at a large accessible tree
// from a Qt app. The number of buttons is the first argument (default 480). Qt shows its tree
// only when started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
#include <signal.h>

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 480;
    QWidget window;
    window.setWindowTitle("Fixture Buttons");
    auto* grid = new QGridLayout(&window);
    for (int i = 0; i < count; ++i) {
        grid->addWidget(new QPushButton(QString("B%1").arg(i)), i / 24, i % 24);
    }

    // Ends with the program that started it, even when that program dies without ending it.
    const char* ownerText = std::getenv("TOVIN_FIXTURE_OWNER");
    const long owner = ownerText != nullptr ? std::atol(ownerText) : 0;
    QTimer watch;
    if (owner > 0) {
        QObject::connect(&watch, &QTimer::timeout, &app, [owner] {
            if (kill(static_cast<pid_t>(owner), 0) != 0) {
                QApplication::quit();
            }
        });
        watch.start(250);
    }
    window.show();
    return app.exec();
}
