#pragma once

namespace tovin::driver {

class ToolTable;
class X11Desktop;

// "list_windows" and "bring_to_front".
void addDesktopTools(ToolTable& table, X11Desktop& desktop);

}  // namespace tovin::driver
