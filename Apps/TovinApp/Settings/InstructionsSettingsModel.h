#pragma once

#include <string>
#include <vector>

namespace tovin {

class PrototypeStore;

// The Instructions part's rules over the settings record: the person's standing instructions,
// and the working style shown through `styleBinding` — the built-in default while nothing is
// stored, stored empty again whenever the edited text equals the default exactly. Every edit
// writes the store's record (the store saves it after its debounce).
//
// Threads: the main thread only.
class InstructionsSettingsModel {
  public:
    explicit InstructionsSettingsModel(PrototypeStore& store);

    const std::string& instructions() const;
    void setInstructions(const std::string& instructions);
    // The instructions as the planners take them, one rule per line.
    std::vector<std::string> rules() const;

    // What the style editor shows: the stored style, else the default one.
    std::string style() const;
    // The edited style: the default itself stores nothing; anything else, white space only
    // included, is stored unchanged.
    void setStyle(const std::string& edited);
    // "Restore Default", enabled only while a changed style is stored.
    bool canRestore() const;
    void restoreDefault();

  private:
    PrototypeStore& store_;
};

}  // namespace tovin
