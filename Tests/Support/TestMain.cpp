// The main of every test program: points HOME and the XDG folders at a fresh temporary folder,
// so no test ever reads or writes the real home, and removes it afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "tovin-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) {
        return 2;
    }
    const fs::path home(made);
    setenv("HOME", home.c_str(), 1);
    for (const auto& [name, folder] :
         {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
          std::pair{"XDG_STATE_HOME", ".local/state"}, std::pair{"XDG_CACHE_HOME", ".cache"}}) {
        fs::create_directories(home / folder);
        setenv(name, (home / folder).c_str(), 1);
    }
    // One known locale for every test, whatever the machine's.
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LC_MESSAGES", "LANGUAGE"}) {
        unsetenv(name);
    }
    setenv("LANG", "en_US.UTF-8", 1);
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return result;
}
