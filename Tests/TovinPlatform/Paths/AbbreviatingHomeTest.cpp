#include "TovinPlatform/Paths/AbbreviatingHome.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

TEST(AbbreviatingHomeTest, OnlyALeadingHomeFolderBecomesATilde) {
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    const Case cases[] = {
        {"/u/an", "/u/an", "~"},
        {"/u/an/", "/u/an", "~/"},
        {"/u/an/Documents/x.pdf", "/u/an", "~/Documents/x.pdf"},
        {"/u/an/Documents/x.pdf", "/u/an/", "~/Documents/x.pdf"},
        // A longer name that begins like the home folder, and the home folder further in.
        {"/u/anna/x", "/u/an", "/u/anna/x"},
        {"/data/u/an/x", "/u/an", "/data/u/an/x"},
        {"/u/an/u/an/x", "/u/an", "~/u/an/x"},
        {"/etc/hosts", "/u/an", "/etc/hosts"},
        {"/etc/hosts", "/", "/etc/hosts"},
        {"/etc/hosts", "", "/etc/hosts"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(abbreviatingHome(c.path, c.home), c.shown) << c.path << " in " << c.home;
    }
}

}  // namespace
}  // namespace tovin
