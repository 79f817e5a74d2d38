#include "Support/FakeMcpServer.h"

namespace tovin::test {

std::filesystem::path fakeMcpServerPath() {
    return TOVIN_FAKE_MCP_SERVER;
}

}  // namespace tovin::test
