#include "TovinApp/App/TovinApp.h"
#include "TovinApp/Preview/WebPreviews.h"

int main(int argc, char** argv) {
    return tovin::TovinApp::run(argc, argv, tovin::webPreviews());
}
