#include "TovinDaemon/Loop/SignInPlaces.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinPlatform/Text/Split.h"

namespace tovin::SignInPlaces {

namespace {

// Words of a sign-in or account page's title, normalised, in the five languages, and the small
// words that join them to the site's name ("Sign in to …"); longer phrases first.
constexpr std::array<std::string_view, 41> kSignInTitleWords{
    "sign in",
    "sign on",
    "log in",
    "log on",
    "se connecter",
    "iniciar sesion",
    "inicia sesion",
    "welcome back",
    "my account",
    "your account",
    "customer area",
    "area clienti",
    "espace client",
    "signin",
    "login",
    "logon",
    "accedi",
    "accesso",
    "entra",
    "anmelden",
    "anmeldung",
    "einloggen",
    "connexion",
    "identification",
    "acceder",
    "entrar",
    "welcome",
    "willkommen",
    "benvenuto",
    "bienvenue",
    "bienvenido",
    "home",
    "account",
    "kundenbereich",
    "portal",
    "to",
    "at",
    "your",
    "my",
    "a",
    "zu",
};

std::string placesStrip(std::string_view title) {
    std::string words = " " + Vocabulary::normalize(title) + " ";
    for (const std::string_view phrase : kSignInTitleWords) {
        const std::string padded = " " + std::string(phrase) + " ";
        for (auto at = words.find(padded); at != std::string::npos; at = words.find(padded)) {
            words.replace(at, padded.size(), " ");
        }
    }
    std::string joined;
    for (const std::string& word : text::split(words, " ", false)) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    return joined;
}

struct KnownPlaces {
    std::mutex mutex;
    std::vector<Place> places;  // guarded by mutex; the latest last
};

KnownPlaces& knownPlaces() {
    static KnownPlaces known;
    return known;
}

}  // namespace

std::string brand(std::string_view title) {
    std::string stripped = placesStrip(title);
    std::size_t letters = 0;
    for (const char c : stripped) {
        letters += c != ' ' ? 1 : 0;
    }
    return letters >= 3 ? stripped : std::string();
}

bool sameSite(const Place& a, const Place& b) {
    const std::string siteA = Vocabulary::normalize(a.site);
    if (!siteA.empty() && siteA == Vocabulary::normalize(b.site)) {
        return true;
    }
    // A title that names no brand ("Sign in", "Login") is every site's: sharing it says nothing.
    const std::string brandA = brand(a.title);
    if (brandA.empty()) {
        return false;
    }
    const std::string titleA = Vocabulary::normalize(a.title);
    return titleA == Vocabulary::normalize(b.title) || brandA == brand(b.title);
}

void remember(Place place) {
    KnownPlaces& known = knownPlaces();
    std::lock_guard lock(known.mutex);
    known.places.erase(std::remove(known.places.begin(), known.places.end(), place),
                       known.places.end());
    known.places.push_back(std::move(place));
}

std::optional<std::string> elsewhere(const Place& place) {
    std::vector<Place> places;
    {
        KnownPlaces& known = knownPlaces();
        std::lock_guard lock(known.mutex);
        places = known.places;
    }
    for (auto it = places.rbegin(); it != places.rend(); ++it) {
        if (it->origin != place.origin && sameSite(*it, place)) {
            return it->origin;
        }
    }
    return std::nullopt;
}

void forgetAll() {
    KnownPlaces& known = knownPlaces();
    std::lock_guard lock(known.mutex);
    known.places.clear();
}

}  // namespace tovin::SignInPlaces
