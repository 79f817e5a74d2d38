#include "Support/Fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tovin::test {

std::filesystem::path fixturePath(const std::string& relative) {
    return std::filesystem::path(TOVIN_TESTS_FOLDER) / relative;
}

std::string fixture(const std::string& relative) {
    std::ifstream file(fixturePath(relative), std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "no fixture " << fixturePath(relative);
        return {};
    }
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace tovin::test
