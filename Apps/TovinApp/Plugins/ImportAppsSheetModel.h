#pragma once

#include <set>
#include <string>
#include <vector>

#include "TovinDaemon/Connectors/MCPImport.h"

namespace tovin {

// The sheet that offers the MCP servers other assistants set up: what the scan found (fixed while
// the sheet is open), all of it chosen at first, and the chosen entries in the scan's order.
//
// Threads: the main thread only.
class ImportAppsSheetModel {
  public:
    explicit ImportAppsSheetModel(std::vector<MCPImport::Found> found);

    const std::vector<MCPImport::Found>& found() const { return found_; }
    bool isChosen(const std::string& id) const { return chosen_.contains(id); }
    void setChosen(const std::string& id, bool on);
    bool canImport() const { return !chosen_.empty(); }
    std::vector<MCPImport::Found> chosen() const;

    // The toggle's two lines: the name with each word capitalised, and "From Cursor" with
    // ", keys go to your keyring" when the entry has secrets.
    static std::string title(const MCPImport::Found& entry);
    static std::string detail(const MCPImport::Found& entry);

  private:
    std::vector<MCPImport::Found> found_;
    std::set<std::string> chosen_;
};

}  // namespace tovin
