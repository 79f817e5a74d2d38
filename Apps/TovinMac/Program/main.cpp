#include "TovinMac/App/TovinMacApp.h"
#include "TovinMac/Preview/WebPreviews.h"

int main(int argc, char** argv) {
    return tovin::TovinMacApp::run(argc, argv, tovin::webPreviews());
}
