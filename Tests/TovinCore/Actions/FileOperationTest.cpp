#include "TovinCore/Actions/FileOperation.h"

#include <gtest/gtest.h>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

TEST(FileOperationWithType, CompletesOnlyTypelessFileNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"~/Shared/Task/report", "~/Shared/Task/report.md"},
        {"report", "report.md"},
        {"~/Shared/my.folder/notes", "~/Shared/my.folder/notes.md"},
        {"~/Shared/Task/report.", "~/Shared/Task/report..md"},  // an empty extension is none
        {"~/Shared/Task/Résumé", "~/Shared/Task/Résumé.md"},
        {"~/Shared/Task/report.txt", "~/Shared/Task/report.txt"},
        {"~/Shared/Task/archive.tar.gz", "~/Shared/Task/archive.tar.gz"},
        {"~/Shared/Task/.env", "~/Shared/Task/.env"},
        {"~/Shared/Task/README", "~/Shared/Task/README"},
        {"~/Shared/Task/readme", "~/Shared/Task/readme"},
        {"~/Shared/Task/Makefile", "~/Shared/Task/Makefile"},
        {"~/Shared/Task/DockerFile", "~/Shared/Task/DockerFile"},
        {"~/Shared/Task/License", "~/Shared/Task/License"},
        {"Procfile", "Procfile"},
        {"~/Shared/Task/Gemfile", "~/Shared/Task/Gemfile"},
        {"~/Shared/Task/brewfile", "~/Shared/Task/brewfile"},
        {"~/Shared/Task/READMEs", "~/Shared/Task/READMEs.md"},
        {"~/Shared/Task/drafts/", "~/Shared/Task/drafts/"},
        {"~/Shared/Task/drafts//", "~/Shared/Task/drafts//"},
        {"", ""},
        {"/", "/"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(FileOperation::withType(path), expected) << path;
    }
}

TEST(FileOperationEquality, ComparesCaseAndEveryFieldInOrder) {
    using Op = FileOperation;
    EXPECT_NE(Op::mergePDFs({"a.pdf", "b.pdf"}, "c.pdf"),
              Op::mergePDFs({"b.pdf", "a.pdf"}, "c.pdf"));
    EXPECT_NE(Op::readPart("a", 0), Op::readPart("a", 0, ""));
    EXPECT_NE(Op::move("a", "b"), Op::rename("a", "b"));
    EXPECT_NE(Op::makeSheet("t.csv", {{"a"}}, false), Op::makeSheet("t.csv", {{"a"}}, true));
    EXPECT_EQ(Op::moveMany({FileMove("a", "b")}), Op::moveMany({FileMove("a", "b")}));
    EXPECT_EQ(std::hash<FileOperation>{}(Op::extractPages("a", {1, 2}, "b")),
              std::hash<FileOperation>{}(Op::extractPages("a", {1, 2}, "b")));
}

TEST(FileOperationWire, ReadsOnItsOwnLikeInsideAnAction) {
    const auto op = FileOperation::readPart("~/Shared/A/r.pdf", 120);
    const Json written = encodeJson(op);
    EXPECT_EQ(written, parseJson(R"({"readPart":{"path":"~/Shared/A/r.pdf","from":120}})"));
    EXPECT_EQ(decodeJson<FileOperation>(written), op);
    EXPECT_EQ(decodeJsonText<FileOperation>(
                  R"({"readPart":{"path":"~/Shared/A/r.pdf","from":120,"lookingFor":null}})"),
              op);
    EXPECT_EQ(decodeJsonText<FileOperation>(R"({"delete":{"path":"a"},"note":"x"})"),
              FileOperation::delete_("a"));
    try {
        decodeJsonText<FileOperation>(R"({"read":{"path":"a"},"list":{"folder":"b"}})");
        ADD_FAILURE() << "read";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.message(), "Invalid number of keys found, expected one.");
    }
}

}  // namespace
}  // namespace tovin
