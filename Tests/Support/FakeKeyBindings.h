#pragma once

#include <string>

#include "Support/TempDir.h"
#include "TovinPlatform/Desktop/DesktopKeyBindings.h"

namespace tovin::test {

// A GSettings store of our own for the desktop's key bindings: a compiled schema folder that
// declares the keys the bindings are read from (GNOME's terminal media key, its run-dialog binding
// and custom bindings, MATE's terminal binding) with their shipped defaults, and a key file that
// `keyfile` fills ("[org/gnome/desktop/wm/keybindings]\npanel-run-dialog=['<Super>x']\n").
// Needs glib-compile-schemas; `ready()` is false without it.
class FakeKeyBindings {
  public:
    explicit FakeKeyBindings(const std::string& keyfile);

    bool ready() const { return ready_; }
    DesktopKeyBindings::Store store() const;

  private:
    TempDir folder_;
    bool ready_ = false;
};

}  // namespace tovin::test
