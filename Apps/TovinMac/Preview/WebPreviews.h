#pragma once

#include "TovinMac/App/TovinMacApp.h"

namespace tovin {

// The program's previews: the web engine's scheme registered before the application, the preview
// window for a file's address, the inline page of a finished task.
TovinMacApp::Previews webPreviews();

}  // namespace tovin
