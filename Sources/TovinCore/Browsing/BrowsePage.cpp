#include "TovinCore/Browsing/BrowsePage.h"

#include <algorithm>

namespace tovin {

bool BrowsePage::hasSignIn() const {
    return std::ranges::any_of(fields, [](const FormField& field) { return field.isSecure; });
}

}  // namespace tovin
