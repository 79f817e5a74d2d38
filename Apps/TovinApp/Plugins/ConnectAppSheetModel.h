#pragma once

#include <optional>
#include <string>

#include "TovinDaemon/Connectors/AppCatalog.h"

namespace tovin {

// The sheet that takes the key of one catalogue app: its texts, when "Connect" is enabled and the
// key it hands back. It stores nothing; every opening starts with an empty key.
//
// Threads: the main thread only.
class ConnectAppSheetModel {
  public:
    explicit ConnectAppSheetModel(CatalogApp app) : app_(std::move(app)) {}

    const CatalogApp& app() const { return app_; }
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }

    // "Connect Linear".
    std::string title() const;
    // "Paste the key from Linear".
    std::string placeholder() const;
    // "How to get a key from Linear", only for an app with a key-help page.
    std::optional<std::string> helpLink() const;
    // Where the app runs, and that the key goes to the keyring.
    std::string footer() const;
    // Enabled while the key, trimmed of spaces and tabs, is not empty.
    bool canConnect() const;
    // The key trimmed of spaces, tabs and line breaks at both ends.
    std::string handedKey() const;

  private:
    CatalogApp app_;
    std::string key_;
};

}  // namespace tovin
