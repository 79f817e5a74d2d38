#pragma once

#include <filesystem>
#include <string>

namespace tovin::test {

// A file committed under Tests/ (for example "TovinComputer/Office/Fixtures/empty.fods").
std::filesystem::path fixturePath(const std::string& relative);

// Its whole content; an empty text (and a test failure) when it cannot be read.
std::string fixture(const std::string& relative);

}  // namespace tovin::test
