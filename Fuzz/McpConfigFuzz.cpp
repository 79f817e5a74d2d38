// Property: the same bytes read twice give the same servers, at a cost linear in their length.
// Other programs' MCP configuration files (Claude, VS Code, Cursor), read for the servers they
// name: any bytes read, and the same bytes read again give the same entries.

#include <string>

#include "FuzzSupport.h"
#include "TovinDaemon/Connectors/MCPImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto found = MCPImport::parse(bytes, "Claude");
    TOVIN_FUZZ_CHECK(MCPImport::parse(bytes, "Claude") == found);
    fuzz::checkLinearTime(bytes,
                          [](const std::string& text) { (void)MCPImport::parse(text, "Claude"); });
    return 0;
}
