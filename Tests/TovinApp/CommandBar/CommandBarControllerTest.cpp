#include "TovinApp/CommandBar/CommandBarController.h"

#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include "Support/ManualExecutor.h"
#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/Dictation/FakeVoiceInput.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Settings/TovinSettings.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

// A query that finds, at once, every file of `files` whose name holds the term.
class FixedQuery final : public FileQuery {
  public:
    FixedQuery(Spec spec, const std::vector<std::string>& files) {
        for (const std::string& file : files) {
            if (file.find(spec.term) != std::string::npos) {
                items_.push_back(Item{file, Date(0), std::nullopt});
            }
        }
    }
    void start(Events events) override {
        events.progress();
        events.finish();
    }
    void stop() override {}
    void freeze() override {}
    void thaw() override {}
    std::size_t count() const override { return items_.size(); }
    std::optional<Item> item(std::size_t index) const override {
        return index < items_.size() ? std::optional(items_[index]) : std::nullopt;
    }

  private:
    std::vector<Item> items_;
};

// The bar's window: records what the controller asked of it, and holds the chooser's answer.
struct FakeWindowLog {
    int presents = 0;
    int orderOuts = 0;
    int layOuts = 0;
    int chooserOpens = 0;
    bool shown = false;
    std::optional<BarRect> placedOver;
    std::function<void(std::optional<std::vector<Url>>)> chooser;
    CommandBarController::WindowActions actions;
};

class FakeWindow final : public CommandBarWindow {
  public:
    explicit FakeWindow(FakeWindowLog& log) : log_(log) {}
    void position(const std::optional<BarRect>& detail) override { log_.placedOver = detail; }
    void present() override {
        ++log_.presents;
        log_.shown = true;
    }
    void orderOut() override {
        ++log_.orderOuts;
        log_.shown = false;
    }
    void layOut() override { ++log_.layOuts; }
    void displayNow() override {}
    void chooseFiles(std::function<void(std::optional<std::vector<Url>>)> done) override {
        ++log_.chooserOpens;
        log_.chooser = std::move(done);
    }

  private:
    FakeWindowLog& log_;
};

Url file(const std::string& name) {
    return Url::fromFilePath("/home/marta/" + name);
}

struct BarFixture {
    BarFixture() {
        PrototypeStore::Services services;
        services.main = main;
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store = std::make_unique<PrototypeStore>(std::vector<TovinTask>{}, std::vector<Routine>{},
                                                 std::move(services));
        const std::vector<std::string> files = {
            "/home/marta/report-1.pdf", "/home/marta/report-2.pdf", "/home/marta/report-3.pdf"};
        auto mentions = std::make_unique<MentionSearch>(
            main,
            [files](const FileQuery::Spec& spec) {
                return std::unique_ptr<FileQuery>(new FixedQuery(spec, files));
            },
            "/home/marta", [] { return Date(1'000'000); });
        CommandBarController::Services barServices;
        barServices.main = main;
        barServices.dictation = &dictation;
        barServices.now = [this] { return clock += 0.004; };
        barServices.makeWindow = [this](CommandBarController&,
                                        CommandBarController::WindowActions actions) {
            ++windowsMade;
            log.actions = std::move(actions);
            return std::make_unique<FakeWindow>(log);
        };
        bar = std::make_unique<CommandBarController>(*store, std::move(mentions),
                                                     std::move(barServices));
        bar->setOpenMainWindow([this] { ++mainOpened; });
    }

    // Types `text` and lets the search's debounce pass.
    void type(const std::string& text) {
        bar->setText(text);
        main->advance(std::chrono::milliseconds(200));
    }
    void startDictating() {
        bar->toggleMic();
        voice->listen();
    }
    bool key(int qtKey, unsigned modifiers = 0) { return log.actions.keyDown(qtKey, modifiers); }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<test::FakeVoiceInput> voice = std::make_shared<test::FakeVoiceInput>();
    Dictation dictation{Dictation::Services{voice, std::make_shared<test::FakeTidying>(),
                                            [](const std::string&) {}}};
    std::unique_ptr<PrototypeStore> store;
    FakeWindowLog log;
    int windowsMade = 0;
    int mainOpened = 0;
    double clock = 0;
    std::unique_ptr<CommandBarController> bar;
};

TEST(CommandBarControllerTest, KeysWhileAMentionIsTyped) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::pair<int, unsigned>> keys;
        std::vector<bool> used;
        std::string textAfter;
        int attachedIndex;  // the result attached, -1 for none
        int selected;
    } cases[] = {
        {"Down, Down, Up selects the second",
         "Send @rep",
         {{Qt::Key_Down, 0}, {Qt::Key_Down, 0}, {Qt::Key_Up, 0}},
         {true, true, true},
         "Send @rep",
         -1,
         1},
        {"Down at the last result wraps to the first",
         "Send @rep",
         {{Qt::Key_Down, 0}, {Qt::Key_Down, 0}, {Qt::Key_Down, 0}},
         {true, true, true},
         "Send @rep",
         -1,
         0},
        {"Up at the first wraps to the last",
         "Send @rep",
         {{Qt::Key_Up, 0}},
         {true},
         "Send @rep",
         -1,
         2},
        {"Return attaches and leaves the blank before the @",
         "Send @rep",
         {{Qt::Key_Down, 0}, {Qt::Key_Return, 0}},
         {true, true},
         "Send ",
         1,
         0},
        {"keypad Enter attaches", "Send @rep", {{Qt::Key_Enter, 0}}, {true}, "Send ", 0, 0},
        {"Tab attaches",
         "Send @rep",
         {{Qt::Key_Up, 0}, {Qt::Key_Tab, 0}},
         {true, true},
         "Send ",
         2,
         0},
        {"no results: Return goes to the field, Tab does nothing",
         "Send @zz",
         {{Qt::Key_Tab, 0}, {Qt::Key_Return, 0}},
         {true, false},
         "Send @zz",
         -1,
         0},
        {"Escape removes the term and keeps the bar; a second goes to the window",
         "Send @rep",
         {{Qt::Key_Escape, 0}, {Qt::Key_Escape, 0}},
         {true, false},
         "Send ",
         -1,
         0},
        {"Shift, Ctrl, Alt or Meta with a key: not the bar's",
         "Send @rep",
         {{Qt::Key_Down, CommandBarController::shift},
          {Qt::Key_Return, CommandBarController::control},
          {Qt::Key_Escape, CommandBarController::alt},
          {Qt::Key_Up, CommandBarController::meta}},
         {false, false, false, false},
         "Send @rep",
         -1,
         0},
        {"without a mention no key is the bar's",
         "Send it",
         {{Qt::Key_Down, 0}, {Qt::Key_Tab, 0}, {Qt::Key_Escape, 0}, {Qt::Key_Return, 0}},
         {false, false, false, false},
         "Send it",
         -1,
         0},
        {"other keys go to the field",
         "Send @rep",
         {{Qt::Key_A, 0}, {Qt::Key_Left, 0}},
         {false, false},
         "Send @rep",
         -1,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BarFixture f;
        f.bar->show();
        f.type(c.text);
        const std::vector<Url> results = f.bar->mentions().results();
        if (c.text.find("rep") != std::string::npos) {
            ASSERT_EQ(results.size(), 3u);
        }
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(f.key(c.keys[i].first, c.keys[i].second), c.used[i]) << "key " << i;
        }
        EXPECT_EQ(f.bar->text(), c.textAfter);
        if (c.attachedIndex >= 0) {
            EXPECT_EQ(f.bar->attachments(), std::vector<Url>{results[c.attachedIndex]});
            EXPECT_FALSE(f.bar->showsMentions());
        } else {
            EXPECT_TRUE(f.bar->attachments().empty());
            if (c.textAfter == c.text && c.text.find('@') != std::string::npos) {
                EXPECT_EQ(f.bar->mentions().selected(), c.selected);
            }
        }
        EXPECT_TRUE(f.bar->isVisible());
    }
}

TEST(CommandBarControllerTest, EscapeReachingTheWindowHidesOrEndsTheBarsDictation) {
    {
        BarFixture f;
        f.bar->show();
        f.type("Send @rep");
        EXPECT_TRUE(f.key(Qt::Key_Escape));
        EXPECT_EQ(f.bar->text(), "Send ");
        EXPECT_FALSE(f.bar->showsMentions());
        EXPECT_TRUE(f.bar->isVisible());
        ASSERT_FALSE(f.key(Qt::Key_Escape)) << "the second Escape reaches the window";
        f.log.actions.cancel();
        EXPECT_FALSE(f.bar->isVisible());
    }
    BarFixture f;
    f.bar->setText("Hello");
    f.bar->show();
    f.startDictating();
    f.voice->hear("world");
    EXPECT_EQ(f.bar->shownMic(), MicState::dictating);
    f.log.actions.cancel();
    EXPECT_TRUE(f.bar->isVisible()) << "Escape while dictating ends only the dictation";
    EXPECT_EQ(f.bar->text(), "Hello");
    EXPECT_EQ(f.dictation.phase(), Dictation::Phase::off);
    f.log.actions.cancel();
    EXPECT_FALSE(f.bar->isVisible());
    EXPECT_FALSE(f.log.shown);
}

TEST(CommandBarControllerTest, LosingTheKeyboardHidesExceptWhileChoosingOrDictating) {
    const struct {
        const char* name;
        std::function<void(BarFixture&)> before;
        bool staysVisible;
    } cases[] = {
        {"clicked elsewhere", [](BarFixture&) {}, false},
        {"the file chooser is open", [](BarFixture& f) { f.bar->chooseFiles(); }, true},
        {"the bar's dictation listens", [](BarFixture& f) { f.startDictating(); }, true},
        {"the bar's dictation is tidied",
         [](BarFixture& f) {
             f.startDictating();
             f.bar->toggleMic();
             ASSERT_EQ(f.dictation.phase(), Dictation::Phase::tidying);
         },
         true},
        {"another field dictates",
         [](BarFixture& f) {
             f.dictation.toggle("home", std::make_shared<test::FakeField>(), TovinSettings{});
             f.voice->listen();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BarFixture f;
        f.bar->show();
        c.before(f);
        f.log.actions.resign();
        EXPECT_EQ(f.bar->isVisible(), c.staysVisible);
    }
}

TEST(CommandBarControllerTest, AttachingSkipsDuplicatesAndWebLinks) {
    BarFixture f;
    f.bar->attach({file("a.txt"), *Url::parse("https://example.com/a.txt"), file("a.txt")});
    f.bar->attach({file("a.txt"), file("b")});
    EXPECT_EQ(f.bar->attachments(), (std::vector<Url>{file("a.txt"), file("b")}));
    EXPECT_EQ(f.bar->mentions().excluded(), (std::set<Url>{file("a.txt"), file("b")}));
    f.bar->attach({*Url::parse("https://example.com/")});
    EXPECT_EQ(f.bar->attachments().size(), 2u);

    // A file picked again from the list is not added twice, but its term still goes.
    f.type("Look at @rep");
    ASSERT_FALSE(f.bar->mentions().results().empty());
    const Url first = f.bar->mentions().results()[0];
    f.bar->attach({first});
    f.bar->pickMention(first);
    EXPECT_EQ(f.bar->text(), "Look at ");
    EXPECT_EQ(f.bar->attachments().size(), 3u);
    EXPECT_EQ(f.bar->mentions().phase(), MentionPhase::idle());
}

TEST(CommandBarControllerTest, SubmitSendsTheTrimmedRequestWithItsFilesOrNothingWhenBlank) {
    BarFixture f;
    f.bar->show();
    f.bar->setText("  \n ");
    f.bar->submit();
    EXPECT_TRUE(f.store->tasks().empty());
    EXPECT_TRUE(f.bar->isVisible());
    EXPECT_EQ(f.bar->text(), "  \n ");
    EXPECT_EQ(f.mainOpened, 0);

    f.bar->setText("  Pay the bill\n");
    f.bar->attach({file("bill.pdf"), file("notes.txt")});
    f.bar->submit();
    ASSERT_EQ(f.store->tasks().size(), 1u);
    EXPECT_EQ(f.store->tasks()[0].request, "Pay the bill");
    EXPECT_EQ(f.store->task(f.store->tasks()[0].id())->attachments,
              (std::vector<Url>{file("bill.pdf"), file("notes.txt")}));
    EXPECT_EQ(f.bar->text(), "");
    EXPECT_TRUE(f.bar->attachments().empty());
    EXPECT_FALSE(f.bar->isVisible());
    EXPECT_FALSE(f.log.shown);
    EXPECT_EQ(f.mainOpened, 1);
}

TEST(CommandBarControllerTest, SubmitWhileDictatingEndsTheDictationFirst) {
    BarFixture f;
    f.bar->show();
    f.bar->setText("Book");
    f.startDictating();
    f.voice->hear("a table");
    f.bar->submit();
    ASSERT_EQ(f.store->tasks().size(), 1u);
    EXPECT_EQ(f.store->tasks()[0].request, "Book a table");
    EXPECT_EQ(f.dictation.phase(), Dictation::Phase::off);
    EXPECT_EQ(f.bar->text(), "") << "the cancelled dictation may not put the old text back";
}

TEST(CommandBarControllerTest, OneChooserAtATimeAndTheBarComesBackEitherWay) {
    BarFixture f;
    f.bar->show();
    f.bar->chooseFiles();
    f.bar->chooseFiles();
    EXPECT_EQ(f.log.chooserOpens, 1);
    EXPECT_FALSE(f.log.shown);
    EXPECT_TRUE(f.bar->isVisible());
    f.log.chooser(std::vector<Url>{file("a.txt"), file("a.txt")});
    EXPECT_EQ(f.bar->attachments(), std::vector<Url>{file("a.txt")});
    EXPECT_TRUE(f.log.shown);

    f.bar->chooseFiles();
    EXPECT_EQ(f.log.chooserOpens, 2);
    f.log.chooser(std::nullopt);
    EXPECT_TRUE(f.log.shown);
    EXPECT_FALSE(f.bar->choosingFiles());
    EXPECT_EQ(f.bar->attachments().size(), 1u);
}

TEST(CommandBarControllerTest, HideAndShowKeepTheRequestAndTheOneWindow) {
    BarFixture f;
    f.bar->prewarm();
    f.bar->prewarm();
    EXPECT_EQ(f.windowsMade, 1);
    EXPECT_EQ(f.log.layOuts, 1);
    EXPECT_FALSE(f.log.shown);
    f.bar->setDetailFrame(BarRect{240, 52, 900, 600});
    f.bar->show();
    EXPECT_EQ(f.log.placedOver, (BarRect{240, 52, 900, 600}));
    f.bar->setText("Draft");
    f.bar->attach({file("a.txt")});
    f.bar->toggle();
    EXPECT_FALSE(f.bar->isVisible());
    f.bar->toggle();
    EXPECT_TRUE(f.bar->isVisible());
    EXPECT_EQ(f.bar->text(), "Draft");
    EXPECT_EQ(f.bar->attachments(), std::vector<Url>{file("a.txt")});
    EXPECT_EQ(f.windowsMade, 1);
}

TEST(CommandBarControllerTest, MeasureOpenTimesEachShowAndLeavesTheBarHidden) {
    for (const int runs : {0, 3}) {
        SCOPED_TRACE(runs);
        BarFixture f;
        std::optional<std::vector<double>> times;
        f.bar->measureOpen(runs, [&](std::vector<double> result) { times = std::move(result); });
        f.main->advance(std::chrono::seconds(1));
        ASSERT_TRUE(times);
        EXPECT_EQ(times->size(), static_cast<std::size_t>(runs));
        for (const double time : *times) {
            EXPECT_NEAR(time, 0.004, 1e-9);
        }
        EXPECT_EQ(f.log.presents, runs);
        EXPECT_FALSE(f.bar->isVisible());
        EXPECT_FALSE(f.log.shown);
    }
}

TEST(CommandBarControllerTest, MicShowsPushToTalkFirstThenTheBarsDictation) {
    BarFixture f;
    f.bar->setMic(MicState::holding);
    f.startDictating();
    EXPECT_EQ(f.bar->shownMic(), MicState::holding);
    f.bar->setMic(MicState::off);
    EXPECT_EQ(f.bar->shownMic(), MicState::dictating);
    f.bar->hide();
    EXPECT_EQ(f.bar->shownMic(), MicState::off) << "hiding cancels the bar's listening";
}

TEST(CommandBarControllerTest, ActionsOfTheWindowDoNothingOnceTheBarIsGone) {
    BarFixture f;
    f.bar->show();
    f.bar->chooseFiles();
    auto actions = f.log.actions;
    auto chooser = f.log.chooser;
    f.bar.reset();
    actions.cancel();
    actions.resign();
    EXPECT_FALSE(actions.keyDown(Qt::Key_Down, 0));
    chooser(std::vector<Url>{file("a.txt")});
}

}  // namespace
}  // namespace tovin
