#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where the person signed in during this run of the app, so that a sign-in card on a look-alike
// (the same site at another host or port) can say it is not where they signed in before. A site
// is known by the model's name for it, by its sign-in page's title, or by the brand that title
// names. One process-wide list: empty at start, added to after each sign-in the person gave,
// never saved (what is kept is no secret, but it is only a hint for this run). Any thread may call
// these; each takes the list's lock for the one operation only.
namespace tovin::SignInPlaces {

// One sign-in: the origin it went to (scheme, host and port), the site as the task named it, and
// the title of the page it was given on.
struct Place {
    std::string origin;
    std::string site;
    std::string title;
    friend bool operator==(const Place&, const Place&) = default;
};

// The brand a page's title names, normalised: its words without those of signing in or of an
// account page ("Voltia Energia: sign in", "Sign in to Voltia Energia" and "Voltia Energia –
// Accedi" all give "voltia energia"). Empty when nothing of three letters or more is left.
std::string brand(std::string_view title);

// Whether two places are of the same site: the same name for it, or the same title or brand
// where the title names a brand (a title of sign-in words only is no site's own).
bool sameSite(const Place& a, const Place& b);

void remember(Place place);
// The origin of the latest place remembered for the same site as `place` at another origin;
// nothing when there is none.
std::optional<std::string> elsewhere(const Place& place);
// Forgets every place (for tests, which share one process).
void forgetAll();

}  // namespace tovin::SignInPlaces
