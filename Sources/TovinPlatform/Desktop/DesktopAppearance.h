#pragma once

#include <functional>
#include <memory>

#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

// The person's desktop-wide display preferences that the interface follows.
struct Appearance {
    bool dark = false;               // prefers a dark colour scheme
    bool reduceMotion = false;       // asks for animations to be left out
    bool increasedContrast = false;  // asks for stronger outlines and text

    friend bool operator==(const Appearance&, const Appearance&) = default;
};

// Where the appearance comes from, followed live.
//
// Threads: the interface's main thread only; observers are told on it after the value changed.
class DesktopAppearance {
  public:
    using Observer = std::function<void(const Appearance&)>;
    using Token = ObserverList<Appearance>::Token;

    virtual ~DesktopAppearance() = default;

    virtual Appearance current() const = 0;

    // Told each real change; dropping the token stops it.
    [[nodiscard]] Token observe(Observer observer) { return observers_.add(std::move(observer)); }

  protected:
    void changed(const Appearance& appearance) { observers_.notify(appearance); }

  private:
    ObserverList<Appearance> observers_;
};

// The desktop's own settings, read through GSettings: "color-scheme" (prefer-dark) and
// "enable-animations" of org.gnome.desktop.interface, "high-contrast" of
// org.gnome.desktop.a11y.interface. A schema or key that is not installed leaves its default
// (light, motion on, standard contrast): GSettings aborts the process on a missing schema, so each
// is looked up first. Changes arrive through the GLib main context, which Qt's event loop runs on
// the main thread. It may be made on another thread (the app reads it while Qt starts) and handed
// to the main thread before anything there uses it; its changes still arrive there.
std::unique_ptr<DesktopAppearance> makeDesktopSettingsAppearance();

}  // namespace tovin
