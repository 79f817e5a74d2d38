// A task's live screen on a fake back end: when it asks, what it decodes, what it keeps.
#include <gtest/gtest.h>

#include <QLabel>

#include "PanelFixture.h"
#include "TovinApp/LiveFrameView/LiveFrameView.h"
#include "TovinApp/LiveFrameView/TaskScreen.h"
#include "TovinApp/MockScreen/MockScreen.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;
using test::encoded;
using test::halves;
using test::PanelFixture;
using test::panelTask;

// A JPEG whose EXIF block says the picture is to be turned a quarter clockwise to stand upright.
Bytes rotatedJpeg(const QImage& image) {
    Bytes jpeg = encoded(image, "JPG", 95);
    const Bytes exif = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                        // TIFF header, big-endian, first directory at 8.
                        'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,
                        // One entry: orientation (0x0112), SHORT, 1, value 6.
                        0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06,
                        0x00, 0x00,
                        // No next directory.
                        0x00, 0x00, 0x00, 0x00};
    jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
    return jpeg;
}

struct LiveFixture : PanelFixture {
    LiveFixture() : PanelFixture({panelTask(TaskState::running)}) {
        task = store->tasks().front().id();
        view = std::make_unique<LiveFrameView>(
            LiveFrameView::Services{.backend = backend, .main = main, .worker = worker()}, task,
            false);
        view->resize(320, 200);
    }
    Uuid task;
    std::unique_ptr<LiveFrameView> view;
};

TEST(LiveFrameViewTest, AsksAtOnceThenHalfASecondAfterEachRoundAndOnlyWhileShown) {
    LiveFixture fixture;
    EXPECT_EQ(fixture.asked(), 0u);
    fixture.view->show();
    fixture.work();
    EXPECT_EQ(fixture.asked(), 1u);
    EXPECT_EQ(fixture.backend->calls("screenFor").front().task, fixture.task);
    // No picture yet, and none to come: the view waits and keeps asking.
    EXPECT_FALSE(fixture.view->frame());
    EXPECT_TRUE(fixture.view->waitingView()->isVisibleTo(fixture.view.get()));
    EXPECT_TRUE(fixture.view->waitingCaption()->isVisibleTo(fixture.view.get()));
    EXPECT_EQ(fixture.view->waitingCaption()->text(), "Waiting for the screen");
    fixture.advance(490ms);
    EXPECT_EQ(fixture.asked(), 1u);
    fixture.advance(20ms);
    EXPECT_EQ(fixture.asked(), 2u);
    fixture.advance(2s);
    EXPECT_EQ(fixture.asked(), 6u);

    // A round still out when the view is hidden lands, but asks for no other.
    fixture.main->advance(500ms);
    fixture.view->hide();
    fixture.work();
    fixture.advance(3s);
    EXPECT_EQ(fixture.asked(), 7u);
    EXPECT_FALSE(fixture.view->polling());
    fixture.view->show();
    fixture.work();
    EXPECT_EQ(fixture.asked(), 8u);
}

TEST(LiveFrameViewTest, SameBytesAreDecodedOnceAndGarbageKeepsThePicture) {
    LiveFixture fixture;
    const Bytes png = encoded(halves(64, 40, Qt::red, Qt::blue), "PNG");
    fixture.backend->setTaskScreen(fixture.task, png);
    fixture.view->show();
    fixture.work();
    ASSERT_TRUE(fixture.view->frame());
    EXPECT_EQ(fixture.view->frame()->size(), QSize(64, 40));
    EXPECT_FALSE(fixture.view->waitingView()->isVisibleTo(fixture.view.get()));
    const qint64 first = fixture.view->frame()->cacheKey();
    fixture.advance(2s);
    EXPECT_GE(fixture.asked(), 4u);
    EXPECT_EQ(fixture.view->frame()->cacheKey(), first);  // never decoded again

    fixture.backend->setTaskScreen(fixture.task, Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'});
    fixture.advance(1s);
    ASSERT_TRUE(fixture.view->frame());
    EXPECT_EQ(fixture.view->frame()->cacheKey(), first);

    const Bytes jpeg = encoded(halves(80, 50, Qt::green, Qt::blue), "JPG");
    fixture.backend->setTaskScreen(fixture.task, jpeg);
    fixture.advance(600ms);
    ASSERT_TRUE(fixture.view->frame());
    EXPECT_EQ(fixture.view->frame()->size(), QSize(80, 50));
}

TEST(LiveFrameViewTest, AnotherTaskDropsThePictureAndAsksForItsOwnAtOnce) {
    LiveFixture fixture;
    const Uuid other = Uuid::random();
    fixture.backend->setTaskScreen(fixture.task, encoded(halves(64, 40, Qt::red, Qt::blue), "PNG"));
    fixture.backend->setTaskScreen(other, encoded(halves(30, 30, Qt::green, Qt::green), "PNG"));
    fixture.view->show();
    fixture.work();
    ASSERT_TRUE(fixture.view->frame());

    // The round for the first task is still out when the second is set: its picture is dropped.
    fixture.main->advance(500ms);
    ASSERT_EQ(fixture.jobs.size(), 1u);
    fixture.view->setTask(other);
    EXPECT_FALSE(fixture.view->frame());
    EXPECT_TRUE(fixture.view->waitingView()->isVisibleTo(fixture.view.get()));
    fixture.work();
    EXPECT_FALSE(fixture.view->frame());
    fixture.work();
    ASSERT_TRUE(fixture.view->frame());
    EXPECT_EQ(fixture.view->frame()->size(), QSize(30, 30));
    EXPECT_EQ(fixture.backend->calls("screenFor").back().task, other);

    // With no round out, the new task is asked for at once.
    const std::size_t before = fixture.asked();
    fixture.view->setTask(fixture.task);
    fixture.work();
    EXPECT_EQ(fixture.asked(), before + 1);
    ASSERT_TRUE(fixture.view->frame());
    EXPECT_EQ(fixture.view->frame()->size(), QSize(64, 40));
}

TEST(LiveFrameViewTest, DecodingShrinksLargePicturesAndStandsThemUpright) {
    // Large pictures to at most 1600 on the longer side; small ones keep their size.
    const std::optional<QImage> large =
        LiveFrameView::decode(encoded(halves(4000, 3000, Qt::red, Qt::blue), "JPG", 60));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), QSize(1600, 1200));
    const std::optional<QImage> tall =
        LiveFrameView::decode(encoded(halves(1000, 2000, Qt::red, Qt::blue), "PNG"));
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->size(), QSize(800, 1600));
    const std::optional<QImage> small =
        LiveFrameView::decode(encoded(halves(300, 200, Qt::red, Qt::blue), "PNG"));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(300, 200));

    // Red on the left, turned a quarter clockwise: red on top.
    const std::optional<QImage> upright =
        LiveFrameView::decode(rotatedJpeg(halves(80, 40, Qt::red, Qt::blue)));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(40, 80));
    EXPECT_GT(upright->pixelColor(20, 10).red(), 200);
    EXPECT_GT(upright->pixelColor(20, 70).blue(), 200);

    EXPECT_FALSE(LiveFrameView::decode({}));
    EXPECT_FALSE(LiveFrameView::decode(Bytes{0xFF, 0xD8, 0xFF, 0x00, 0x01}));
}

TEST(LiveFrameViewTest, FitsOrFillsThePicture) {
    LiveFixture fixture;
    fixture.backend->setTaskScreen(fixture.task,
                                   encoded(halves(400, 100, Qt::red, Qt::blue), "PNG"));
    fixture.view->show();
    fixture.work();
    EXPECT_EQ(fixture.view->pictureRect(), QRectF(0, 60, 320, 80));
    fixture.view->setFills(true);
    EXPECT_EQ(fixture.view->pictureRect(), QRectF(-240, 0, 800, 200));
}

TEST(TaskScreenTest, SampleDataShowsTheMockAndABackEndTheLivePicture) {
    PanelFixture sample({panelTask(TaskState::running)}, false);
    TaskScreen mocked(*sample.store, *sample.store->task(sample.store->tasks().front().id()), true);
    EXPECT_EQ(mocked.live(), nullptr);
    ASSERT_NE(mocked.mock(), nullptr);
    mocked.show();
    QApplication::processEvents();
    EXPECT_EQ(sample.backend->calls().size(), 0u);

    PanelFixture live({panelTask(TaskState::running)});
    const TovinTask task = *live.store->task(live.store->tasks().front().id());
    TaskScreen screen(*live.store, task, true, nullptr, live.worker());
    EXPECT_EQ(screen.mock(), nullptr);
    ASSERT_NE(screen.live(), nullptr);
    EXPECT_TRUE(screen.live()->fills());
    screen.show();
    live.work();
    EXPECT_EQ(live.asked(), 1u);
    // Filling: only the spinner while waiting.
    EXPECT_FALSE(screen.live()->waitingCaption()->isVisibleTo(screen.live()));
}

TEST(MockScreenTest, TheAddressFollowsTheRequestAndTheBoxTheHelpAsked) {
    struct Case {
        std::string request;
        std::string address;
    };
    const std::vector<Case> cases = {
        {"Pay my HOSTWELL invoice", "hostwell.it"},
        {"Compare fibrelink and Hostwell", "hostwell.it"},  // the store's order, not the request's
        {"Tidy my downloads folder", std::string(MockScreen::placeholderAddress)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MockScreen::address(panelTask(TaskState::running, {}, c.request)), c.address)
            << c.request;
    }

    tovin::testing::qtTestApp();
    TovinTask task = panelTask(TaskState::needsYou);
    task.help = HelpRequest::login("Hostwell");
    MockScreen screen(task);
    EXPECT_TRUE(screen.showsFieldBox());
    task.help.reset();
    task.state = TaskState::running;
    screen.setTask(task);
    EXPECT_FALSE(screen.showsFieldBox());
}

}  // namespace
}  // namespace tovin
