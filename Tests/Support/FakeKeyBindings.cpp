#include "Support/FakeKeyBindings.h"

#include <cstdlib>

#include "TovinPlatform/Files/Files.h"

namespace tovin::test {

namespace {

constexpr const char* kFakeBindingSchemas = R"(<?xml version="1.0" encoding="UTF-8"?>
<schemalist>
  <schema id="org.gnome.desktop.wm.keybindings" path="/org/gnome/desktop/wm/keybindings/">
    <key name="panel-run-dialog" type="as"><default>['&lt;Alt&gt;F2']</default></key>
  </schema>
  <schema id="org.gnome.settings-daemon.plugins.media-keys"
          path="/org/gnome/settings-daemon/plugins/media-keys/">
    <key name="terminal" type="as"><default>['&lt;Primary&gt;&lt;Alt&gt;t']</default></key>
    <key name="custom-keybindings" type="as"><default>[]</default></key>
  </schema>
  <schema id="org.gnome.settings-daemon.plugins.media-keys.custom-keybinding">
    <key name="name" type="s"><default>''</default></key>
    <key name="command" type="s"><default>''</default></key>
    <key name="binding" type="s"><default>''</default></key>
  </schema>
  <schema id="org.mate.Marco.global-keybindings" path="/org/mate/marco/global-keybindings/">
    <key name="run-command-terminal" type="s"><default>'&lt;Control&gt;&lt;Alt&gt;t'</default></key>
  </schema>
</schemalist>
)";

}  // namespace

FakeKeyBindings::FakeKeyBindings(const std::string& keyfile) {
    std::filesystem::create_directories(folder_ / "schemas");
    files::writeAtomically(folder_ / "schemas" / "tovin.test.bindings.gschema.xml",
                           kFakeBindingSchemas);
    files::writeAtomically(folder_ / "keyfile", keyfile);
    const std::string compile = "glib-compile-schemas '" + (folder_ / "schemas").string() + "'";
    ready_ = std::system(compile.c_str()) == 0;
}

DesktopKeyBindings::Store FakeKeyBindings::store() const {
    return DesktopKeyBindings::Store{folder_ / "schemas", folder_ / "keyfile"};
}

}  // namespace tovin::test
