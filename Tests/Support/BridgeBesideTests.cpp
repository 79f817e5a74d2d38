#include "Support/BridgeBesideTests.h"

namespace tovin::test {

namespace fs = std::filesystem;

BridgeBesideTests::BridgeBesideTests(const fs::path& bridge)
    : program_(folder_ / "bin" / "tovin-bridge") {
    fs::create_directories(program_.parent_path());
    fs::copy_file(bridge, program_, fs::copy_options::overwrite_existing);
    fs::permissions(program_, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), program_.parent_path() / "tovin");
}

}  // namespace tovin::test
