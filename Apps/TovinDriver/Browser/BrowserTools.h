#pragma once

namespace tovin::driver {

class AgentBrowsers;
class ToolTable;

// Adds the browser tools ("browser_prepare", "get_browser_state", "browser_navigate",
// "browser_click", "browser_type", "browser_pointer"), served by `browsers`, which must outlive
// the table.
void addBrowserTools(ToolTable& table, AgentBrowsers& browsers);

}  // namespace tovin::driver
