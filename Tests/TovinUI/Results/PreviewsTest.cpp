#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ResultsTestSupport.h"
#include "Support/TempDir.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Results/FilePreviewButton.h"
#include "TovinUI/Results/InlinePreview.h"
#include "TovinUI/Results/MarkdownPreview.h"
#include "TovinUI/Results/QuickLookPanel.h"
#include "TovinUI/Results/QuickLookView.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

struct PreviewFixture {
    PreviewFixture() {
        testing::qtTestApp();
        testing::useFixedAppearance();
    }

    fs::path pdf(const std::string& name, int pages) {
        const fs::path path = dir / name;
        QPdfWriter writer(QString::fromStdString(path.string()));
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0) {
                writer.newPage();
            }
            painter.drawText(200, 200, QStringLiteral("Page %1").arg(page + 1));
        }
        return path;
    }

    fs::path png(const std::string& name, QSize size) {
        const fs::path path = dir / name;
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(QString::fromStdString(path.string()), "PNG");
        return path;
    }

    fs::path fifo(const std::string& name) {
        const fs::path path = dir / name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }

    test::TempDir dir;
};

Url fileUrl(const fs::path& path) {
    return Url::fromFilePath(path.string());
}

TEST(InlinePreviewLoad, PicturesAndFirstPages) {
    PreviewFixture fixture;
    const QImage picture =
        InlinePreview::load(fileUrl(fixture.png("wide.png", QSize(4000, 1000))), QSize(1600, 840));
    EXPECT_EQ(picture.size(), QSize(1600, 400));

    const QImage page = InlinePreview::load(fileUrl(fixture.pdf("one.pdf", 1)));
    ASSERT_FALSE(page.isNull());
    EXPECT_LE(page.width(), 900);
    EXPECT_LE(page.height(), 1200);
    EXPECT_TRUE(page.width() == 900 || page.height() == 1200);

    // A damaged PDF, a missing file and FIFOs with picture and PDF names give nothing, at once.
    std::ofstream(fixture.dir / "broken.pdf") << "%PDF-1.4\nnot really";
    EXPECT_TRUE(InlinePreview::load(fileUrl(fixture.dir / "broken.pdf")).isNull());
    EXPECT_TRUE(InlinePreview::load(fileUrl(fixture.dir / "missing.png")).isNull());
    EXPECT_TRUE(InlinePreview::load(fileUrl(fixture.fifo("pipe.png"))).isNull());
    EXPECT_TRUE(InlinePreview::load(fileUrl(fixture.fifo("pipe.pdf"))).isNull());
}

TEST(InlinePreviewView, ShowsTheLoadedPictureAndNothingForAFailure) {
    PreviewFixture fixture;
    std::vector<Url> opened;
    const Url picture = fileUrl(fixture.png("chart.png", QSize(800, 600)));
    InlinePreview view(picture, [&](const Url& url) { opened.push_back(url); });
    ASSERT_TRUE(testing::runEventsUntil([&] { return !view.loading(); }));
    EXPECT_FALSE(view.image().isNull());
    EXPECT_EQ(view.heightForWidth(400), 300);
    EXPECT_EQ(view.heightForWidth(2000), InlinePreview::maxHeight);
    EXPECT_EQ(view.accessibleName().toStdString(), "Preview of chart.png");

    std::ofstream(fixture.dir / "empty.pdf") << "";
    view.setUrl(fileUrl(fixture.dir / "empty.pdf"));
    ASSERT_TRUE(testing::runEventsUntil([&] { return !view.loading(); }));
    EXPECT_TRUE(view.image().isNull());
    EXPECT_EQ(view.heightForWidth(400), 1);
}

TEST(InlinePreviewView, ALateLoadForAClosedViewDoesNothing) {
    PreviewFixture fixture;
    const Url picture = fileUrl(fixture.png("late.png", QSize(3000, 3000)));
    auto view = std::make_unique<InlinePreview>(picture, [](const Url&) {});
    view.reset();
    // The load ends after its view is gone; under the address sanitizer a touch would show.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
}

TEST(FilePreviewButton, MarkdownInTheSheetOtherFilesInThePanel) {
    PreviewFixture fixture;
    for (const char* name : {"README.md", "plan.MARKDOWN"}) {
        std::ofstream(fixture.dir / name) << "# Plan\n";
        FilePreviewButton button(fileUrl(fixture.dir / name));
        EXPECT_EQ(button.toolTip().toStdString(), "Preview in Tovin");
        button.click();
        ASSERT_NE(button.sheet(), nullptr) << name;
        EXPECT_EQ(button.panel(), nullptr);
        button.sheet()->close();
    }
    FilePreviewButton photo(fileUrl(fixture.png("photo.png", QSize(40, 30))));
    photo.click();
    ASSERT_NE(photo.panel(), nullptr);
    EXPECT_EQ(photo.sheet(), nullptr);
    // Space closes the panel, and the button lets go of it.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(photo.panel(), &space);
    ASSERT_TRUE(testing::runEventsUntil([&] { return photo.panel() == nullptr; }));
}

TEST(MarkdownSheet, NonUtf8FileShowsHeaderAndDone) {
    PreviewFixture fixture;
    std::ofstream(fixture.dir / "latin.md", std::ios::binary) << "# Caf\xe9\n";
    MarkdownPreview sheet(fileUrl(fixture.dir / "latin.md"));
    ASSERT_TRUE(testing::runEventsUntil([&] { return sheet.loaded(); }));
    EXPECT_EQ(sheet.shownLines(), std::vector<std::string>{""});
    EXPECT_EQ(sheet.doneButton()->text().toStdString(), "Done");
    EXPECT_GE(sheet.minimumWidth(), 560);
    EXPECT_GE(sheet.minimumHeight(), 480);
}

TEST(MarkdownSheet, FifoNamedMarkdownNeverBlocks) {
    PreviewFixture fixture;
    MarkdownPreview sheet(fileUrl(fixture.fifo("plan.md")));
    ASSERT_TRUE(testing::runEventsUntil([&] { return sheet.loaded(); }));
    EXPECT_EQ(sheet.shownLines(), std::vector<std::string>{""});
}

TEST(MarkdownSheet, EscapeCloses) {
    PreviewFixture fixture;
    std::ofstream(fixture.dir / "a.md") << "# A\n- b\n";
    MarkdownPreview sheet(fileUrl(fixture.dir / "a.md"));
    sheet.show();
    ASSERT_TRUE(testing::runEventsUntil([&] { return sheet.loaded(); }));
    EXPECT_EQ(sheet.shownLines(), (std::vector<std::string>{"# A", "- b", ""}));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &escape);
    EXPECT_FALSE(sheet.isVisible());
}

struct QuickLookCase {
    QuickLookView::Kind kind;
    int pages = 0;
};

QuickLookView::State shownOf(QuickLookView& view) {
    testing::runEventsUntil([&] { return view.state() == QuickLookView::State::shown; });
    return view.state();
}

TEST(QuickLook, ByKind) {
    PreviewFixture fixture;
    QuickLookView view;
    view.resize(720, 540);

    view.setFile(fileUrl(fixture.pdf("three.pdf", 3)));
    ASSERT_EQ(shownOf(view), QuickLookView::State::shown);
    EXPECT_EQ(view.kind(), QuickLookView::Kind::pdf);
    EXPECT_EQ(view.pageCount(), 3);

    view.setFile(fileUrl(fixture.png("photo.png", QSize(3000, 2000))));
    ASSERT_EQ(shownOf(view), QuickLookView::State::shown);
    EXPECT_EQ(view.kind(), QuickLookView::Kind::picture);
    EXPECT_LE(view.picture().width(), 1500);  // decoded at the shown size, not 3000 wide

    {
        std::ofstream big(fixture.dir / "big.txt");
        const std::string line(1023, 'x');
        for (int i = 0; i < 1500; ++i) {
            big << line << '\n';
        }
    }
    view.setFile(fileUrl(fixture.dir / "big.txt"));
    ASSERT_EQ(shownOf(view), QuickLookView::State::shown);
    EXPECT_EQ(view.kind(), QuickLookView::Kind::text);
    ASSERT_NE(view.textView(), nullptr);
    EXPECT_EQ(view.textView()->toPlainText().size(), QuickLookView::textLimit);
    EXPECT_TRUE(view.textView()->isReadOnly());

    view.setFile(Url::fromFilePath(fixture.dir.path().string() + "/"));
    ASSERT_EQ(shownOf(view), QuickLookView::State::shown);
    EXPECT_EQ(view.kind(), QuickLookView::Kind::info);
    EXPECT_EQ(view.info().size.toStdString(), "");

    // A FIFO named like a PDF is never opened: its card shows, and the view answers at once.
    view.setFile(fileUrl(fixture.fifo("x.pdf")));
    ASSERT_EQ(shownOf(view), QuickLookView::State::shown);
    EXPECT_EQ(view.kind(), QuickLookView::Kind::info);
    EXPECT_EQ(view.info().name.toStdString(), "x.pdf");
}

TEST(QuickLook, UnchangedFileIsNotReadAgain) {
    PreviewFixture fixture;
    QuickLookView view;
    const fs::path notes = fixture.dir / "notes.txt";
    std::ofstream(notes) << "one";
    view.setFile(fileUrl(notes));
    ASSERT_EQ(shownOf(view), QuickLookView::State::shown);
    view.setFile(fileUrl(notes));
    EXPECT_EQ(view.loads(), 1);

    std::ofstream(notes) << "one and two";
    view.setFile(fileUrl(notes));
    ASSERT_EQ(shownOf(view), QuickLookView::State::shown);
    EXPECT_EQ(view.loads(), 2);
    EXPECT_EQ(view.textView()->toPlainText().toStdString(), "one and two");
}

TEST(QuickLook, ConverterWaitsThenShowsPages) {
    PreviewFixture fixture;
    const fs::path made = fixture.pdf("made.pdf", 2);
    QuickLookView::Converter converter{
        [](const std::string& type) { return type == "application/vnd.oasis.opendocument.text"; },
        [made](const fs::path&) { return std::optional<fs::path>(made); }};
    QuickLookView view(nullptr, converter);
    std::ofstream(fixture.dir / "letter.odt") << "PK";
    view.setFile(fileUrl(fixture.dir / "letter.odt"));
    EXPECT_EQ(view.state(), QuickLookView::State::converting);
    ASSERT_EQ(shownOf(view), QuickLookView::State::shown);
    EXPECT_EQ(view.kind(), QuickLookView::Kind::converted);
    EXPECT_EQ(view.pageCount(), 2);
}

}  // namespace
}  // namespace tovin
