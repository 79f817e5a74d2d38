#include "TovinCore/Browsing/BrowseError.h"

namespace tovin {

namespace {

std::string defaultMessage(BrowseError::Kind kind) {
    switch (kind) {
        case BrowseError::Kind::stale:
            return "The page changed before the action could be done.";
        case BrowseError::Kind::unconfirmed:
            return "The action was sent, but the page did not confirm it.";
        case BrowseError::Kind::noBrowser:
            return "There is no browser page to work with.";
        case BrowseError::Kind::chromeUnavailable:
            return "Your Chrome could not be reached.";
    }
    return {};
}

}  // namespace

BrowseError::BrowseError(Kind kind) : Error(defaultMessage(kind)), kind_(kind) {}

}  // namespace tovin
