#pragma once

#include "TovinApp/App/TovinApp.h"

namespace tovin {

// The program's previews: the preview window for a file's address, the inline page of a finished
// task. The web engine is loaded at the first web page (`WebEngine::parts`), not at start.
TovinApp::Previews webPreviews();

}  // namespace tovin
