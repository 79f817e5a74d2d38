#include "TovinComputer/Driver/DriverReply.h"

#include <nlohmann/json.hpp>

namespace tovin {

Json DriverReply::object() const {
    Json value = Json::parse(structured, nullptr, false);
    return value.is_object() ? value : Json::object();
}

}  // namespace tovin
