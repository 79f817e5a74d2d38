#include "TovinMac/App/TovinMacApp.h"

int main(int argc, char** argv) {
    return tovin::TovinMacApp::run(argc, argv);
}
