#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// One editable list of sites: "Always allowed", "Never visit", the sites of the person's Chrome.
// The list belongs to its owner and is reached through `Binding` at every read and write, so an
// add or a remove lands in the owner's list at once; the model keeps only the text being typed.
//
// An entry is the host a typed text names, in the one form a page's host is compared in: the
// text read as an address ("https://" put in front when it names no scheme), its host
// lower-cased and brought to its ASCII form. "https://Shop.Example/cart", "shop.example:8080"
// and " Shop.Example " all add "shop.example", which the never-visit rule and the Chrome list
// match against the page's host; text that names no host adds nothing.
//
// Threads: the main thread only.
class SiteSectionModel {
  public:
    struct Binding {
        std::function<std::vector<std::string>()> get;
        std::function<void(std::vector<std::string>)> set;
    };

    explicit SiteSectionModel(Binding sites);

    // The host `text` names, in its stored form; none when it names none.
    static std::optional<std::string> site(std::string_view text);

    std::vector<std::string> sites() const { return sites_.get(); }
    const std::string& draft() const { return draft_; }
    void setDraft(std::string draft) { draft_ = std::move(draft); }
    // Whether the add control is enabled: something besides spaces and tabs is typed.
    bool canAdd() const;
    // Adds the host the draft names at the end and empties the draft. Nothing changes, and the
    // draft stays as typed, when it names no host or the list already holds it. True when added.
    bool add();
    // Takes every entry equal to `site` out of the list at once, the others kept in order.
    void remove(const std::string& site);

  private:
    Binding sites_;
    std::string draft_;
};

}  // namespace tovin
