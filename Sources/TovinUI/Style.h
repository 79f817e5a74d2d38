#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QFont>
#include <QPalette>

#include "TovinPlatform/Desktop/DesktopAppearance.h"
#include "TovinUI/Tokens.h"

class QVariantAnimation;
class QWidget;

// Where the tokens meet Qt: the appearance in force, colours and fonts as Qt's, and the refresh
// of a view when the text size or the appearance changes. Main thread only.
namespace tovin {

// The desktop appearance every view draws against: the desktop's own settings unless a source
// was set first (tests set a fixed one), with the app's own light or dark choice over it. The
// source returned is always the same object; views observe it once and follow every change.
Appearance appearanceInForce();
DesktopAppearance& appearanceSource();
// Replaces where the appearance comes from; the app's own choice is cleared with it.
void setAppearanceSource(std::shared_ptr<DesktopAppearance> source);
// The app's own choice over the desktop's colour scheme: dark or light whatever the desktop
// prefers, or none to follow it again. Motion and contrast still come from the desktop. Every
// following view is told at once.
void setDarkOverride(std::optional<bool> dark);
std::optional<bool> darkOverride();

QColor qColor(const Rgba& color);
// Resolved against the appearance in force.
QColor qColor(const AdaptiveColor& color);
// The application's font (or its fixed-pitch font) at the token's size, in device-independent
// pixels.
QFont qFont(const FontToken& font);

// The palette of a window's content from the tokens in force: the window's and the fields'
// backgrounds, text in the primary colour (the secondary one for placeholders and for disabled
// controls, so they read as such) and the selection's colours. Views set it again as the style
// changes (`followStyle`).
QPalette windowPalette();

// Sets the colour a label (or any widget's text) is drawn in.
void setTextColor(QWidget* widget, const QColor& color);

// Calls `apply` now and again whenever the text size or the appearance changes, for as long as
// `widget` lives; `apply` sets the widget's fonts and colours from the tokens.
void followStyle(QWidget* widget, std::function<void()> apply);

// Starts `animation` from its start value with the duration, curve and repetition of `timing`
// and returns true; with no timing (Motion::standard under reduced motion) it stops the
// animation, starts nothing and returns false, and the caller puts the end state in place at once.
bool runAnimation(QVariantAnimation& animation, const std::optional<Animation>& timing);

}  // namespace tovin
