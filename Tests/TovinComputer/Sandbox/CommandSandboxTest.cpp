#include "TovinComputer/Sandbox/CommandSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Support/TempDir.h"
#include "TovinComputer/Sandbox/CommandOutput.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

const std::string kFlag = "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9";  // one character, eight bytes
const std::string kCut = "\n… (output cut)";

// bubblewrap always reports its sandbox and waits to be let go, with no user namespace to be made
// inside; /dev/shm and /tmp are each as large as the memory budget, and /dev is read-only.
std::vector<std::string> head(std::int64_t temporary = CommandSandbox::memoryLimit) {
    std::vector<std::string> out = {"--die-with-parent",
                                    "--new-session",
                                    "--unshare-all",
                                    "--unshare-user",
                                    "--disable-userns",
                                    "--cap-drop",
                                    "ALL"};
    out.insert(out.end(), {"--info-fd", "3", "--block-fd", "4"});
    out.insert(out.end(), {"--ro-bind", "/usr",      "/usr",   "--symlink", "usr/bin", "/bin",
                           "--symlink", "usr/sbin",  "/sbin",  "--symlink", "usr/lib", "/lib",
                           "--symlink", "usr/lib64", "/lib64", "--ro-bind", "/etc",    "/etc",
                           "--proc",    "/proc",     "--dev",  "/dev"});
    out.insert(out.end(), {"--size", std::to_string(temporary), "--tmpfs", "/dev/shm",
                           "--remount-ro", "/dev", "--size", std::to_string(temporary), "--tmpfs",
                           CommandSandbox::realPath(fs::temp_directory_path())});
    return out;
}

// The sandbox's own root, and the covers of folders, take no files.
std::vector<std::string> readOnlyRoot(const std::vector<std::string>& covers = {}) {
    std::vector<std::string> out;
    for (const std::string& cover : covers) {
        out.insert(out.end(), {"--remount-ro", cover});
    }
    out.insert(out.end(), {"--remount-ro", "/"});
    return out;
}

// The arguments without the resolver's settings, which the network puts right after the head
// (where /etc/resolv.conf leads on this machine, its folder made when outside /etc).
std::vector<std::string> withoutResolver(std::vector<std::string> arguments) {
    const auto data = std::find(arguments.begin(), arguments.end(), "--ro-bind-data");
    if (data == arguments.end() || arguments.end() - data < 3) {
        ADD_FAILURE() << "no resolver settings";
        return arguments;
    }
    EXPECT_EQ(*(data + 1), "5");
    EXPECT_EQ(fs::weakly_canonical(*(data + 2)), fs::weakly_canonical("/etc/resolv.conf"));
    auto first = data;
    if (data - arguments.begin() >= 2 && *(data - 2) == "--dir") {
        first = data - 2;
    }
    arguments.erase(first, data + 3);
    return arguments;
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CommandSandboxArgumentsTest : public ::testing::Test {
  protected:
    CommandSandboxArgumentsTest()
        : root_(CommandSandbox::realPath(dir_.path())),
          paths_(AppPaths::underHome(root_ / "home")),
          support_(root_ / "home/.local/share/Tovin"),
          toolkit_((support_ / "Toolkit/python").string()) {}

    std::string at(const std::string& relative) {
        fs::create_directories(root_ / relative);
        return (root_ / relative).string();
    }

    test::TempDir dir_;
    fs::path root_;
    AppPaths::Override paths_;
    fs::path support_;
    std::string toolkit_;
};

TEST_F(CommandSandboxArgumentsTest, NestedFoldersWithoutNetwork) {
    const std::string ws = at("ws"), docs = at("docs"), deep = at("docs/deep"), out = at("out"),
                      a = at("a");
    fs::create_directory_symlink(docs, root_ / "docsLink");
    const auto arguments = CommandSandbox::arguments(
        root_ / "ws",
        {root_ / "docs/deep", root_ / "docsLink", at("ws/inside"), at("out/r"), root_ / "docs/"},
        {root_ / "out", root_ / "a", root_ / "ws"}, false);
    const auto expected = head() +
                          std::vector<std::string>{
                              "--ro-bind-try", docs,     docs,      //
                              "--ro-bind-try", deep,     deep,      //
                              "--ro-bind-try", toolkit_, toolkit_,  //
                              "--bind-try",    a,        a,         //
                              "--bind",        ws,       ws,        //
                              "--bind-try",    out,      out,
                          } +
                          readOnlyRoot();
    EXPECT_EQ(arguments, expected);
}

TEST_F(CommandSandboxArgumentsTest, AppAndDriverFoldersAreCoveredWhenAGivenFolderHoldsThem) {
    const std::string home = at("home"), ws = at("home/.local/share/Tovin/Tasks/T1/workspace"),
                      mine = at("home/.local/share/Tovin/Tasks/T1/out"), out = at("out");
    at("home/.local/share/Tovin/Tasks/T2");
    at("home/.local/share/TovinDriver/BrowserProfiles/tovin");
    const auto arguments = withoutResolver(
        CommandSandbox::arguments(ws, {root_ / "home"}, {root_ / "out", mine}, true));
    const auto expected =
        head() +
        std::vector<std::string>{
            "--ro-bind-try",
            home,
            home,  //
            "--bind-try",
            out,
            out,  //
            "--tmpfs",
            support_.string(),  //
            "--tmpfs",
            (root_ / "home/.local/share/TovinDriver").string(),
            "--ro-bind-try",
            toolkit_,
            toolkit_,  //
            "--bind-try",
            mine,
            mine,  //
            "--bind",
            ws,
            ws,
        } +
        readOnlyRoot({support_.string(), (root_ / "home/.local/share/TovinDriver").string()});
    EXPECT_EQ(arguments, expected);
}

TEST_F(CommandSandboxArgumentsTest, ApplicationSupportIsLeftAloneWhenNothingHoldsIt) {
    const std::string ws = at("home/.local/share/Tovin/Tasks/T1/workspace");
    const auto expected =
        head(64 << 20) +
        std::vector<std::string>{"--ro-bind-try", toolkit_, toolkit_, "--bind", ws, ws} +
        readOnlyRoot();
    EXPECT_EQ(CommandSandbox::arguments(ws, {}, {}, false, 64 << 20), expected);
}

TEST(CommandOutputTest, CutsAtTheLimitInCharacters) {
    struct Case {
        const char* name;
        std::string printed;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing", "", ""},
        {"exactly the limit, a flag counting one", kFlag + std::string(7999, 'a'),
         kFlag + std::string(7999, 'a')},
        {"one more", kFlag + std::string(8000, 'a'), kFlag + std::string(7999, 'a') + kCut},
        {"ill-formed bytes",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        CommandOutput output;
        output.append(c.printed);
        EXPECT_EQ(output.text(CommandSandbox::outputLimit), c.expected) << c.name;
    }
}

TEST(CommandOutputTest, KeepsABoundedPrefixOfEndlessOutputAndSaysItWasCut) {
    CommandOutput output;
    const std::string chunk(64 * 1024, 'y');
    for (int i = 0; i < 1000; ++i) {  // 64 MiB
        output.append(chunk);
    }
    EXPECT_EQ(output.keptBytes(), CommandOutput::defaultKeep);
    EXPECT_EQ(output.text(CommandSandbox::outputLimit), std::string(8000, 'y') + kCut);

    // Dropped bytes are reported even when what was kept is short in characters.
    CommandOutput small(10);
    small.append("hello ");
    small.append("world!");
    EXPECT_EQ(small.text(CommandSandbox::outputLimit), "hello worl" + kCut);
}

}  // namespace
}  // namespace tovin
