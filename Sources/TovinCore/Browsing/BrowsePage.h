#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Actions/FormField.h"
#include "TovinCore/Browsing/BrowseControl.h"

namespace tovin {

// One observation of a browser tab. Kept in memory only.
//
// `marker`, `guards` and `fingerprint` are the tab's own opaque texts: equal markers mean the
// page is unchanged as observed, an equal guard means that one element is, and equal
// fingerprints mean two observations show the same thing. Compare them; never read them.
struct BrowsePage {
    std::string url{};  // the address at the time of the observation
    std::string title{};
    std::string text{};  // the visible text
    // The page's controls in page order, then those of the page as a whole.
    std::vector<BrowseControl> controls{};
    std::vector<FormField> fields{};  // the visible form fields
    std::string marker{};
    std::map<std::int64_t, std::string> guards{};  // per control `node`
    std::string fingerprint{};  // lower-case hexadecimal digest of what the page shows
    // The message of an alert, confirmation or prompt noted since the previous observation.
    std::optional<std::string> dialog = std::nullopt;
    // The focus is in a free-text editor (a text area or rich-text field, as a message body).
    bool inComposer = false;

    // The page asks for a password: one of its fields is secure.
    bool hasSignIn() const;

    friend bool operator==(const BrowsePage&, const BrowsePage&) = default;
};

}  // namespace tovin
