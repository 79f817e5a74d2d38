#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TovinPlatform/Core/Url.h"

namespace tovin::AppSignIn {

// A client registered in advance with an authorization server.
struct Client {
    std::string id;
    std::optional<std::string> secret;
    Url authorization;
    Url token;
    std::vector<std::string> scopes;

    friend bool operator==(const Client&, const Client&) = default;
};

}  // namespace tovin::AppSignIn
