#pragma once

#include <string>

namespace tovin {

// One tool as a connection lists it. Kept in memory only.
struct AppToolInfo {
    std::string name;  // the tool's name at its server
    std::string description;
    std::string schema;     // the JSON text of the tool's input schema
    bool readOnly = false;  // the server declares that the tool only reads

    friend bool operator==(const AppToolInfo&, const AppToolInfo&) = default;
};

}  // namespace tovin
