#include "TovinOska/Plan/GuestPath.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Support/Printable.h"

namespace tovin {
namespace {

struct GuestPathCase {
    std::string path;
    std::string reading;
    std::string writing;
};

void PrintTo(const GuestPathCase& c, std::ostream* os) {
    *os << test::printable(c.path, 60);
}

class GuestPathTest : public ::testing::TestWithParam<GuestPathCase> {};

TEST_P(GuestPathTest, BringsThePathIntoTheModelsView) {
    EXPECT_EQ(GuestPath::canonical(GetParam().path, false), GetParam().reading);
    EXPECT_EQ(GuestPath::canonical(GetParam().path, true), GetParam().writing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuestPathTest,
    ::testing::Values(
        GuestPathCase{"\"~/Shared/Reports/q3.pdf\"", "~/Shared/Reports/q3.pdf",
                      "~/Shared/Reports/q3.pdf"},
        GuestPathCase{"file:///home/vade/Shared/Notes/a%20b.md", "~/Shared/Notes/a b.md",
                      "~/Shared/Notes/a b.md"},
        GuestPathCase{"file:///home/vade/Shared/a%zzb.md", "~/Shared/a%zzb.md",
                      "~/Shared/a%zzb.md"},
        GuestPathCase{"./summary.md", "~/Shared/Task/summary.md", "~/Shared/Task/summary.md"},
        GuestPathCase{"././a.txt", "~/Shared/Task/a.txt", "~/Shared/Task/a.txt"},
        GuestPathCase{"/Users/someone/Shared/Accounting", "~/Shared/Accounting",
                      "~/Shared/Accounting"},
        GuestPathCase{"/tmp/Workspace/out.csv", "~/Shared/Task/out.csv", "~/Shared/Task/out.csv"},
        GuestPathCase{"~/Desktop/report.docx", "~/Desktop/report.docx",
                      "~/Shared/Task/report.docx"},
        GuestPathCase{"/", "/", "~/Shared/Task"}, GuestPathCase{"~", "~", "~/Shared/Task"},
        GuestPathCase{" 'Shared/' ", "~/Shared", "~/Shared"},
        GuestPathCase{"`Shared`", "~/Shared", "~/Shared"},
        GuestPathCase{"/Shared", "~/Shared", "~/Shared"},
        GuestPathCase{"Shared/x", "~/Shared/x", "~/Shared/x"},
        GuestPathCase{"~/Shared/Task/a.txt", "~/Shared/Task/a.txt", "~/Shared/Task/a.txt"},
        GuestPathCase{"~/Shared", "~/Shared", "~/Shared"},
        GuestPathCase{"~/.Trash/old.txt", "~/.Trash/old.txt", "~/.Trash/old.txt"},
        GuestPathCase{"/Users/someone/.Trash/x", "/Users/someone/.Trash/x",
                      "/Users/someone/.Trash/x"},
        GuestPathCase{"~/Downloads/file.zip", "~/Downloads/file.zip", "~/Downloads/file.zip"},
        GuestPathCase{"Workspace", "~/Shared/Task", "~/Shared/Task"},
        GuestPathCase{"~/Workspace", "~/Shared/Task", "~/Shared/Task"},
        GuestPathCase{"Workspace/sub/a.md", "~/Shared/Task/sub/a.md", "~/Shared/Task/sub/a.md"},
        GuestPathCase{"~/Workspace/a.md", "~/Shared/Task/a.md", "~/Shared/Task/a.md"},
        GuestPathCase{"notes/today.md", "~/Shared/Task/notes/today.md",
                      "~/Shared/Task/notes/today.md"},
        GuestPathCase{"/etc/hosts", "/etc/hosts", "~/Shared/Task/hosts"},
        GuestPathCase{"/var/log/", "/var/log/", "~/Shared/Task/log"},
        GuestPathCase{"   ", "   ", "   "}, GuestPathCase{" \"\" ", " \"\" ", " \"\" "}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace tovin
