#pragma once

class QWidget;

namespace tovin {

struct SettingsServices;

// The content views of the settings parts that other parts of the app own. Each is one function
// here, made each time the page shows its part; until its own view exists, each shows a plain
// stand-in (its file is named after it). Main thread only.
QWidget* makeAssistantSettings(const SettingsServices& services);
QWidget* makeInstructionsSettings(const SettingsServices& services);
QWidget* makeBrowserSettings(const SettingsServices& services);
QWidget* makeAboutSettings(const SettingsServices& services);

// The plain stand-in itself: one line in the secondary colour.
QWidget* settingsStandIn();

}  // namespace tovin
