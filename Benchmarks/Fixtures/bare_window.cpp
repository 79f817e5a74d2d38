// The least a Qt Widgets program does to put a window on screen: the start-up benchmark's
// baseline, measured side by side with the app on the same display in the same run.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(1000, 680);
    window.show();
    return QApplication::exec();
}
