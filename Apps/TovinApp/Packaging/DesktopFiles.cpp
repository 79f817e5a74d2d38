// tovin-desktop-files <share folder> <program>: writes the desktop entry naming <program> and the
// hicolor icons under <share folder>. Run by `cmake --install`.
#include <exception>
#include <iostream>

#include "TovinApp/Services/DesktopIntegration.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tovin-desktop-files <share folder> <program>\n";
        return 2;
    }
    try {
        tovin::DesktopIntegration::write(argv[1], argv[2]);
    } catch (const std::exception& failed) {
        std::cerr << failed.what() << '\n';
        return 1;
    }
    return 0;
}
