#pragma once

#include <functional>
#include <memory>

#include "TovinDaemon/Backend/LocalBackend.h"

namespace tovin::TovinApp {

// Makes the start-up's back end from the setup it wired; kept apart from StartUp.h because the
// back end's headers and Qt's keywords do not mix.
struct BackendFactory {
    std::function<std::shared_ptr<LocalBackend>(LocalBackend::Setup)> make;
};

}  // namespace tovin::TovinApp
