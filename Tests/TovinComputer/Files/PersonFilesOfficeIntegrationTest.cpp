#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "FilesPlace.h"
#include "TovinComputer/Office/OfficeError.h"
#include "TovinPlatform/Pdf/PdfText.h"

#include "Support/Fixtures.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using test::putFile;
using ::testing::HasSubstr;

class PersonFilesOfficeIntegrationTest : public ::testing::Test {
  protected:
    test::FilesPlace place;
    PersonFiles files = place.taskMode(OfficeConverter(OfficeConverter::findSoffice()));
    TaskScope::Binding bound{place.task};

    void SetUp() override {
        if (!files.office().soffice()) {
            GTEST_SKIP() << "LibreOffice is not installed";
        }
    }
};

TEST_F(PersonFilesOfficeIntegrationTest, ConvertsBesideTheSourceAndMakesDocuments) {
    putFile(place.own / "a.docx", test::fixture("TovinComputer/Files/Fixtures/report.docx"));
    files.perform(FileOperation::convert("~/Shared/Task/a.docx", "pdf"));
    const auto pages = pdf::pageTexts(test::fileBytes(place.own / "a.pdf"));
    ASSERT_TRUE(pages);
    EXPECT_THAT(pages->front(), HasSubstr("Quarterly report"));

    files.perform(FileOperation::makeDocument("~/Shared/Task/plan.odt", "# Plan\n\nShip it."));
    EXPECT_EQ(*files.perform(FileOperation::read("~/Shared/Task/plan.odt")), "Plan\nShip it.");
}

TEST_F(PersonFilesOfficeIntegrationTest, ReadsRtfAndWordThroughTheOfficeProgram) {
    putFile(place.own / "note.rtf", "{\\rtf1\\ansi Hello {\\b world}.\\par Caf\\'e9\\par}");
    EXPECT_EQ(files.text(place.own / "note.rtf"), "Hello world.\nCafé\n");
    putFile(place.own / "Letter.rtfd/TXT.rtf", "{\\rtf1\\ansi Inside the package.\\par}");
    EXPECT_THAT(files.text(place.own / "Letter.rtfd"), HasSubstr("Inside the package."));

    const PersonFiles without = place.taskMode();
    EXPECT_THROW(without.text(place.own / "note.rtf"), OfficeError);
}

}  // namespace
}  // namespace tovin
