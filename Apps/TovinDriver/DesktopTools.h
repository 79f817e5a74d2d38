#pragma once

namespace tovin::driver {

class ToolTable;
class DesktopWindows;

// "list_windows" and "bring_to_front".
void addDesktopTools(ToolTable& table, DesktopWindows& desktop);

}  // namespace tovin::driver
