#pragma once

#include <filesystem>

namespace tovin::test {

// The fake MCP server program built with the tests (see FakeMcpServer/FakeMcpServer.cpp for the
// arguments and tools that pick its behaviour).
std::filesystem::path fakeMcpServerPath();

}  // namespace tovin::test
