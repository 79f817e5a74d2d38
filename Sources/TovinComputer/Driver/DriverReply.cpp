#include "TovinComputer/Driver/DriverReply.h"

#include <nlohmann/json.hpp>
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

Json DriverReply::object() const {
    Json value = tryParseJson(structured).value_or(Json());
    return value.is_object() ? value : Json::object();
}

}  // namespace tovin
