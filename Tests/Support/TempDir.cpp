#include "Support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tovin::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovin-dir-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tovin::test
