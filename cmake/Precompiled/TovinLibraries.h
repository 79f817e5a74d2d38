// Precompiled into every library target: the third-party and standard headers that most of the
// library sources include, directly or through the JSON codec. Project headers stay out, so a
// change to one record rebuilds only the sources that include it.
#pragma once

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "TovinPlatform/Json/JsonInstances.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>
