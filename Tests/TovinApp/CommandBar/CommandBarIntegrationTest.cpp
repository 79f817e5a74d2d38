// The quick-entry bar in real windows on the test display (Xvfb): the keyboard, another client's
// window taking the focus, Alt+Space pressed through XTest, and the bar's pictures for a reviewer
// (build/<preset>/screenshots/).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMimeData>
#include <QPlainTextEdit>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "Support/FocusLock.h"
#include "TovinApp/CommandBar/CommandBarController.h"
#include "TovinApp/CommandBar/CommandBarView.h"
#include "TovinApp/CommandBar/CommandPanel.h"
#include "TovinApp/CommandBar/GlobalHotKey.h"
#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/Dictation/FakeVoiceInput.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinApp/Services/QtMainExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/Input/AttachmentChips.h"
#include "TovinUI/Input/CommandField.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

bool waitFor(const std::function<bool()>& done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Finds the files named in `files` that hold the term; a term "wait" never finishes.
class BarQuery final : public FileQuery {
  public:
    BarQuery(const Spec& spec, std::vector<std::string> files) : term_(spec.term) {
        for (std::string& file : files) {
            if (std::filesystem::path(file).filename().string().find(spec.term) !=
                std::string::npos) {
                items_.push_back(Item{std::move(file), Date(0), std::nullopt});
            }
        }
    }
    void start(Events events) override {
        if (term_ != "wait") {
            events.progress();
            events.finish();
        }
    }
    void stop() override {}
    void freeze() override {}
    void thaw() override {}
    std::size_t count() const override { return term_ == "wait" ? 0 : items_.size(); }
    std::optional<Item> item(std::size_t index) const override {
        return index < count() ? std::optional(items_[index]) : std::nullopt;
    }

  private:
    std::string term_;
    std::vector<Item> items_;
};

// Another program on the display: its own connection, a window it can focus, and the keyboard
// through XTest.
class OtherClient {
  public:
    OtherClient() {
        connection_ = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 20, 20, 200, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection_, window_);
        symbols_ = xcb_key_symbols_alloc(connection_);
        sync();
    }
    ~OtherClient() {
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }

    void focus() {
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        sync();
    }
    // Grabs the combination on the root window, as a desktop that keeps it does.
    bool grab(std::uint32_t keysym, std::uint16_t modifiers) {
        bool all = true;
        for (xcb_keycode_t code : codes(keysym)) {
            xcb_generic_error_t* error = xcb_request_check(
                connection_, xcb_grab_key_checked(connection_, 1, root_, modifiers, code,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            all = all && error == nullptr;
            std::free(error);
        }
        return all;
    }
    void key(std::uint32_t keysym, bool down) {
        xcb_test_fake_input(connection_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE,
                            codes(keysym).at(0), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void tap(std::uint32_t keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    void altSpace() {
        key(XK_Alt_L, true);
        tap(XK_space);
        key(XK_Alt_L, false);
    }
    // The window's property as a 32-bit value, or none.
    std::optional<std::uint32_t> cardinal(xcb_window_t window, const char* name) {
        const auto atomCookie =
            xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(connection_, atomCookie, nullptr), &std::free);
        if (!atom || atom->atom == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr),
            &std::free);
        if (!reply || xcb_get_property_value_length(reply.get()) != 4) {
            return std::nullopt;
        }
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    }

  private:
    std::vector<xcb_keycode_t> codes(std::uint32_t keysym) {
        std::vector<xcb_keycode_t> found;
        xcb_keycode_t* list = xcb_key_symbols_get_keycode(symbols_, keysym);
        for (xcb_keycode_t* code = list; code != nullptr && *code != XCB_NO_SYMBOL; ++code) {
            found.push_back(*code);
        }
        std::free(list);
        return found;
    }
    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_window_t window_;
    xcb_key_symbols_t* symbols_;
};

class CommandBarIntegrationTest : public ::testing::Test {
  protected:
    CommandBarIntegrationTest() {
        testing::qtTestApp(false);
        testing::useFixedAppearance();
        PrototypeStore::Services services;
        services.main = main_;
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store_ = std::make_unique<PrototypeStore>(std::vector<TovinTask>{}, std::vector<Routine>{},
                                                  std::move(services));
        files_ = std::filesystem::temp_directory_path() /
                 ("tovin-bar-" + std::to_string(QCoreApplication::applicationPid()));
        std::filesystem::create_directories(files_);
        std::vector<std::string> names;
        for (const char* name :
             {"Electricity bill March.pdf", "Electricity bill April.pdf", "Accounting notes.txt"}) {
            std::ofstream(files_ / name) << "x";
            names.push_back((files_ / name).string());
        }
        auto mentions = std::make_unique<MentionSearch>(
            main_,
            [names](const FileQuery::Spec& spec) {
                return std::unique_ptr<FileQuery>(new BarQuery(spec, names));
            },
            files_);
        CommandBarController::Services bar;
        bar.main = main_;
        bar.dictation = &dictation_;
        bar.makeWindow = CommandPanel::maker([] { return nullptr; }, {});
        bar_ = std::make_unique<CommandBarController>(*store_, std::move(mentions), std::move(bar));
    }
    ~CommandBarIntegrationTest() override {
        bar_.reset();
        std::filesystem::remove_all(files_);
    }

    CommandPanel* panel() const { return static_cast<CommandPanel*>(bar_->window()); }
    bool barHasKeyboard() const {
        return panel() != nullptr && panel()->isActiveWindow() &&
               panel()->view()->field()->field()->hasFocus();
    }
    Url file(const char* name) const { return Url::fromFilePath((files_ / name).string()); }

    void picture(const std::string& name) {
        waitFor([] { return false; }, 350);
        const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        const QString path = folder + "/command-bar-" + QString::fromStdString(name) + ".png";
        EXPECT_TRUE(panel()->grab().toImage().save(path)) << path.toStdString();
    }

    test::DriverFocusLock focusLock_;
    std::shared_ptr<QtMainExecutor> main_ = std::make_shared<QtMainExecutor>();
    std::shared_ptr<test::FakeVoiceInput> voice_ = std::make_shared<test::FakeVoiceInput>();
    Dictation dictation_{Dictation::Services{voice_, std::make_shared<test::FakeTidying>(),
                                             [](const std::string&) {}}};
    std::unique_ptr<PrototypeStore> store_;
    std::filesystem::path files_;
    std::unique_ptr<CommandBarController> bar_;
};

TEST_F(CommandBarIntegrationTest, ShowGivesTheBarTheKeyboardOnEveryWorkspaceAndTypingReachesIt) {
    OtherClient other;
    other.focus();
    bar_->show();
    ASSERT_TRUE(waitFor([&] { return barHasKeyboard(); }));
    EXPECT_EQ(panel()->accessibleName(), "Tovin command bar");
    EXPECT_EQ(other.cardinal(static_cast<std::uint32_t>(panel()->winId()), "_NET_WM_DESKTOP"),
              0xFFFFFFFFu);
    other.tap(XK_h);
    other.tap(XK_i);
    EXPECT_TRUE(waitFor([&] { return bar_->text() == "hi"; })) << bar_->text();
    picture("typed");
}

TEST_F(CommandBarIntegrationTest, FocusingAnotherClientsWindowHidesTheBar) {
    OtherClient other;
    bar_->setText("Draft");
    bar_->show();
    ASSERT_TRUE(waitFor([&] { return barHasKeyboard(); }));
    other.focus();
    EXPECT_TRUE(waitFor([&] { return !bar_->isVisible(); }));
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(bar_->text(), "Draft");
}

TEST_F(CommandBarIntegrationTest, AltSpaceTogglesTheBarWhileAnotherClientHasTheFocus) {
    OtherClient other;
    CommandBarController* bar = bar_.get();
    GlobalHotKey hotKey(1, XK_space, XCB_MOD_MASK_1, [bar] { bar->toggle(); });
    EXPECT_TRUE(hotKey.registered());
    GlobalHotKey second(2, XK_F11, XCB_MOD_MASK_1, [] {});
    EXPECT_EQ(GlobalHotKey::watchers(), 1u);
    other.focus();
    other.altSpace();
    ASSERT_TRUE(waitFor([&] { return bar_->isVisible() && barHasKeyboard(); }));
    other.altSpace();
    EXPECT_TRUE(waitFor([&] { return !bar_->isVisible(); }));
    EXPECT_FALSE(panel()->isVisible());
    other.focus();
    other.altSpace();
    EXPECT_TRUE(waitFor([&] { return bar_->isVisible(); }));

    // Held past the keyboard's repeat delay, the keys still toggle once.
    int toggles = 0;
    GlobalHotKey counted(1, XK_space, XCB_MOD_MASK_1, [&] { ++toggles; });
    other.key(XK_Alt_L, true);
    other.key(XK_space, true);
    waitFor([] { return false; }, 1500);
    other.key(XK_space, false);
    other.key(XK_Alt_L, false);
    waitFor([] { return false; }, 200);
    EXPECT_EQ(toggles, 1);
}

TEST_F(CommandBarIntegrationTest, ACombinationHeldByAnotherClientIsRefusedSilently) {
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_F12, XCB_MOD_MASK_1));
    int pressed = 0;
    GlobalHotKey hotKey(3, XK_F12, XCB_MOD_MASK_1, [&] { ++pressed; });
    EXPECT_FALSE(hotKey.registered());
    other.key(XK_Alt_L, true);
    other.tap(XK_F12);
    other.key(XK_Alt_L, false);
    waitFor([] { return false; }, 200);
    EXPECT_EQ(pressed, 0);
    bar_->show();
    EXPECT_TRUE(waitFor([&] { return barHasKeyboard(); }));
}

TEST_F(CommandBarIntegrationTest, EscapeInTheFieldReachesTheWindowAndHidesTheBar) {
    bar_->show();
    ASSERT_TRUE(waitFor([&] { return barHasKeyboard(); }));
    OtherClient keyboard;
    keyboard.tap(XK_Escape);
    EXPECT_TRUE(waitFor([&] { return !bar_->isVisible(); }));
}

TEST_F(CommandBarIntegrationTest, DropsAttachEachFileOnceAndSkipWebLinks) {
    bar_->show();
    ASSERT_TRUE(waitFor([&] { return barHasKeyboard(); }));
    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(panel()->view(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel()->view(), &event);
        return event.isAccepted();
    };
    const QUrl march = QUrl::fromLocalFile(
        QString::fromStdString((files_ / "Electricity bill March.pdf").string()));
    EXPECT_TRUE(drop({march, march}));
    EXPECT_TRUE(drop({march}));
    EXPECT_TRUE(drop({QUrl("https://example.com/bill.pdf")})) << "a link still counts as a drop";
    EXPECT_EQ(bar_->attachments(), std::vector<Url>{file("Electricity bill March.pdf")});
}

TEST_F(CommandBarIntegrationTest, TheChooserAttachesFilesAndTheBarComesBackEvenWhenCancelled) {
    bar_->show();
    ASSERT_TRUE(waitFor([&] { return barHasKeyboard(); }));
    bar_->chooseFiles();
    ASSERT_NE(panel()->chooser(), nullptr);
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(panel()->chooser()->labelText(QFileDialog::Accept), "Attach");
    EXPECT_EQ(panel()->chooser()->fileMode(), QFileDialog::ExistingFiles);
    panel()->chooser()->reject();
    EXPECT_TRUE(waitFor([&] { return panel()->isVisible(); }));
    EXPECT_TRUE(bar_->attachments().empty());

    bar_->chooseFiles();
    ASSERT_NE(panel()->chooser(), nullptr);
    panel()->chooser()->selectFile(
        QString::fromStdString((files_ / "Accounting notes.txt").string()));
    static_cast<QDialog*>(panel()->chooser())->accept();
    EXPECT_TRUE(waitFor([&] { return panel()->isVisible(); }));
    EXPECT_EQ(bar_->attachments(), std::vector<Url>{file("Accounting notes.txt")});
}

TEST_F(CommandBarIntegrationTest, AMinimisedOrHiddenMainWindowIsNotPlacedOver) {
    QWidget window;
    window.resize(800, 600);
    EXPECT_FALSE(barMainWindow(&window)) << "not shown";
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
    const std::optional<BarMainWindow> shown = barMainWindow(&window);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->content.width, 800);
    EXPECT_TRUE(shown->available);
    window.showMinimized();
    EXPECT_FALSE(barMainWindow(&window));
}

TEST_F(CommandBarIntegrationTest, Pictures) {
    bar_->prewarm();
    bar_->show();
    ASSERT_TRUE(waitFor([&] { return barHasKeyboard(); }));
    const int emptyHeight = panel()->height();
    EXPECT_EQ(panel()->view()->field()->width(), 640);
    picture("empty");

    bar_->attach({file("Electricity bill March.pdf"), file("Accounting notes.txt")});
    ASSERT_TRUE(waitFor([&] { return panel()->height() > emptyHeight; }));
    picture("two-chips");
    // The chips' row is laid out at its full height as soon as the files arrive.
    EXPECT_GE(panel()->view()->chips()->height(), 20);
    bar_->setAttachments({});

    bar_->setText("Save it in @wait");
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(bar_->showsMentions());
    picture("mentions-searching");

    bar_->setText("Save it in @Electricity");
    ASSERT_TRUE(waitFor([&] { return bar_->mentions().results().size() == 2; }));
    picture("mentions-results");

    bar_->setText("Save it in @zzz");
    ASSERT_TRUE(
        waitFor([&] { return bar_->mentions().phase().kind == MentionPhase::Kind::empty; }));
    picture("mentions-none");

    bar_->setText("");
    ASSERT_TRUE(waitFor([&] { return panel()->height() == emptyHeight; }));
    bar_->toggleMic();
    voice_->allow(false);
    ASSERT_TRUE(dictation_.problem().has_value());
    ASSERT_TRUE(waitFor([&] { return panel()->view()->problemBox()->isVisible(); }));
    picture("dictation-notice");
}

}  // namespace
}  // namespace tovin
