#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Connectors/ConnectorCall.h"
#include "TovinCore/Connectors/ConnectorTool.h"

namespace tovin {

// The names under which a list of connector tools is offered to a model, and the way back from a
// name the model calls to the tool it means.
//
// `ConnectorTool::toolName` alone can give two tools one name ("mail app__send" and
// "mail_app__send", or two long names that agree in their first 64 characters), and the model
// would then reach the wrong tool. Here the first tool in list order keeps its plain name and
// each later one that collides gets "_" and six hexadecimal digits derived from its connector
// and tool names, within the 64 characters. The suffix depends only on the tool itself, so the
// same list always gives the same names.
//
// An immutable value: build it once per list of tools and share it freely between threads.
class ConnectorToolTable {
  public:
    ConnectorToolTable() = default;
    explicit ConnectorToolTable(std::vector<ConnectorTool> tools);

    const std::vector<ConnectorTool>& tools() const { return tools_; }
    // The offered name of tools()[index]; unique within the table.
    const std::string& offeredName(std::size_t index) const { return names_.at(index); }
    const std::vector<std::string>& offeredNames() const { return names_; }

    // Some of this table's tools (those of `chosen` it holds, in that order) under the names this
    // table gives them: a part of the list shown to the model names each tool as the whole list
    // does, so a call by that name reaches it.
    ConnectorToolTable subset(const std::vector<ConnectorTool>& chosen) const;

    // The tool offered under `name`, or none when the table offers no such name.
    const ConnectorTool* tool(std::string_view name) const;
    // The tool the model means by `name`: the one offered under it, else one called so by its
    // plain or earlier name (`ConnectorTool::isCalled`: a saved conversation may hold those), else
    // one whose own name it is.
    const ConnectorTool* called(std::string_view name) const;
    // The call of the tool offered under `name` with the model's arguments text.
    std::optional<ConnectorCall> call(std::string_view name, std::string arguments) const;

  private:
    std::vector<ConnectorTool> tools_;
    std::vector<std::string> names_;
    std::map<std::string, std::size_t, std::less<>> byName_;
};

}  // namespace tovin
