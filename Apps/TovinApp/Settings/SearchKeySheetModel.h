#pragma once

#include <string>

#include "TovinCore/Settings/WebSearchProvider.h"

namespace tovin {

class Keychain;

// The sheet that stores one provider's key (opened here and from the plugins page's provider
// rows). It keeps the key only while it is open and hands success to its opener.
//
// Threads: the main thread only.
class SearchKeySheetModel {
  public:
    SearchKeySheetModel(WebSearchProvider provider, Keychain& keychain);

    WebSearchProvider provider() const { return provider_; }
    // "Change the Brave Search Key" while a key is stored, else "Add a Brave Search Key"; asked
    // again at every drawing.
    std::string title() const;
    // "Saved in your keyring. Searches then use Brave Search."
    std::string note() const;
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    // "Save Key" is enabled while the key holds more than spaces and tabs.
    bool canSave() const;
    // Stores the key; false when refused (blank, or the keyring said no), which shows the
    // failure line for as long as the sheet is open.
    bool save();
    bool failed() const { return failed_; }

  private:
    WebSearchProvider provider_;
    Keychain& keychain_;
    std::string key_;
    bool failed_ = false;
};

}  // namespace tovin
