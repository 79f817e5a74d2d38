#pragma once

// The application's own font (what every control without a font of its own draws with: buttons,
// fields, menus, form labels) at the person's text size, like the texts drawn from the tokens.
//
// Threads: the main thread only.
namespace tovin::AppFont {

// Sets the application font to the desktop's at the text size now and at every change, from the
// font the desktop gave the application. Idempotent; needs the application object.
void followTextSize();

}  // namespace tovin::AppFont
