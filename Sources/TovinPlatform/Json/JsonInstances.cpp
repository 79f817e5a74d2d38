// The one copy of the instantiations that JsonInstances.h declares extern.
#include <nlohmann/json.hpp>

#include <string>

#include "TovinPlatform/Json/JsonInstances.h"

TOVIN_JSON_INSTANCES()
