#include "TovinApp/Shell/Notifier.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

using Notice = NotificationServer::Notice;

class FakeNotificationServer final : public NotificationServer {
  public:
    bool available() override { return up; }
    void post(const Notice& notice) override { posted.push_back(notice); }
    void setClicked(Clicked handler) override { clicked = std::move(handler); }
    bool sessionLocked() override { return locked; }

    bool up = true;
    bool locked = false;
    std::vector<Notice> posted;
    Clicked clicked;
};

TovinTask task(const Uuid& id, TaskState state, std::string status = "Working",
               std::optional<HelpRequest> help = std::nullopt) {
    return TovinTask(id, "Pay the electricity bill", "Electricity bill", state, std::move(status),
                     {}, std::move(help), {}, Date(800'000'000), std::nullopt);
}

Approval approval(std::string summary, std::vector<std::string> details = {}) {
    Approval made;
    made.id = Uuid::random();
    made.kind = Approval::Kind::buy;
    made.summary = std::move(summary);
    made.details = std::move(details);
    return made;
}

struct NotifierFixture {
    explicit NotifierFixture(std::vector<TovinTask> tasks = {}) {
        PrototypeStore::Services services;
        services.main = main;
        services.defaults = std::make_shared<MemoryUserDefaults>();
        store = std::make_unique<PrototypeStore>(std::move(tasks), std::vector<Routine>{},
                                                 std::move(services));
        notifier = std::make_unique<Notifier>(
            *store, [this](const Uuid& id) { opened.push_back(id); },
            Notifier::Services{server, [this] { return inFront; }});
    }

    // A snapshot from the back end, applied once the store's gathering is over, and the pass the
    // change asks for.
    void receive(const TovinTask& snapshot) {
        store->receive(snapshot);
        main->advance(PrototypeStore::gatherFor);
        main->runReady();
    }

    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<FakeNotificationServer> server = std::make_shared<FakeNotificationServer>();
    std::unique_ptr<PrototypeStore> store;
    std::unique_ptr<Notifier> notifier;
    std::vector<Uuid> opened;
    bool inFront = false;
};

TEST(NotifierTest, EndsOfTasksUnderWayArePostedByHowTheyEnded) {
    struct Case {
        const char* name;
        TaskState end;
        bool inFront;
        bool selected;
        std::optional<std::string> title;  // none: nothing posted
    };
    const Case cases[] = {
        {"done, another item selected", TaskState::done, true, false, "Electricity bill"},
        {"done, app in the background", TaskState::done, false, true, "Electricity bill"},
        {"failed", TaskState::failed, false, false, "Couldn’t finish: Electricity bill"},
        {"stopped", TaskState::stopped, false, false, std::nullopt},
        {"done while the person looks at it", TaskState::done, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Uuid id = Uuid::random();
        NotifierFixture fixture({task(id, TaskState::running)});
        fixture.inFront = c.inFront;
        fixture.store->setSelection(
            c.selected ? std::optional(SidebarItem::task(id))
                       : std::optional(SidebarItem{SidebarItem::Kind::plugins, std::nullopt}));
        fixture.notifier->install();
        fixture.receive(task(id, c.end, "## Paid\n\nSaved receipt_march.pdf"));
        if (!c.title) {
            EXPECT_TRUE(fixture.server->posted.empty());
            continue;
        }
        ASSERT_EQ(fixture.server->posted.size(), 1u);
        const Notice& notice = fixture.server->posted.front();
        EXPECT_EQ(notice.id, id.string() + "-end");
        EXPECT_EQ(notice.category, "result");
        EXPECT_EQ(notice.title, *c.title);
        EXPECT_EQ(notice.body, " Paid Saved receiptmarch.pdf");
        EXPECT_EQ(notice.userInfo.at("task"), id.string());
    }
}

TEST(NotifierTest, InstallAnnouncesWaitingHelpButNoTaskThatEndedBefore) {
    const Uuid done = Uuid::random();
    const Uuid failed = Uuid::random();
    const Uuid waiting = Uuid::random();
    NotifierFixture fixture({task(done, TaskState::done), task(failed, TaskState::failed),
                             task(waiting, TaskState::needsYou, "Waiting",
                                  HelpRequest::login("Voltia Energia", "voltia.invalid"))});
    fixture.notifier->install();
    ASSERT_EQ(fixture.server->posted.size(), 1u);
    EXPECT_EQ(fixture.server->posted[0].id, waiting.string());
    EXPECT_EQ(fixture.server->posted[0].title, "Sign in to voltia.invalid");
    EXPECT_EQ(fixture.server->posted[0].body, "Tovin needs you to sign in to continue.");
    EXPECT_EQ(fixture.server->posted[0].category, "help");

    // The same request seen again is not announced again; a follow-up that runs and ends while
    // another item is selected posts its end.
    fixture.receive(task(waiting, TaskState::needsYou, "Still waiting",
                         HelpRequest::login("Voltia Energia", "voltia.invalid")));
    EXPECT_EQ(fixture.server->posted.size(), 1u);
    fixture.receive(task(done, TaskState::running));
    fixture.receive(task(done, TaskState::done, "Done again"));
    ASSERT_EQ(fixture.server->posted.size(), 2u);
    EXPECT_EQ(fixture.server->posted[1].id, done.string() + "-end");
}

TEST(NotifierTest, HelpNoticesByKind) {
    const Approval withDetail = approval("Pay €42.10 to Voltia", {"to: Voltia Energia", "card"});
    const Approval bare = approval("Send the reply");
    struct Case {
        HelpRequest help;
        std::string title;
        std::string body;
        std::string category;
        std::vector<std::string> actions;
    };
    const std::vector<Case> cases = {
        {HelpRequest::choice("Which plan?", {"Basic", "Plus"}),
         "Which plan?",
         "Electricity bill",
         "help",
         {"default", "open"}},
        {HelpRequest::approval(withDetail),
         "Pay €42.10 to Voltia",
         "to: Voltia Energia",
         "approval",
         {"default", "approve", "open"}},
        {HelpRequest::approval(bare),
         "Send the reply",
         "Electricity bill",
         "approval",
         {"default", "approve", "open"}},
        {HelpRequest::connect("Linear", "To file the issue"),
         "Connect Linear",
         "To file the issue",
         "help",
         {"default", "open"}},
        {HelpRequest::connect("Linear", ""),
         "Connect Linear",
         "Electricity bill",
         "help",
         {"default", "open"}},
    };
    for (const Case& c : cases) {
        const Notice notice =
            Notifier::helpNotice(task(Uuid::random(), TaskState::needsYou, "Waiting", c.help));
        SCOPED_TRACE(c.title);
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.body, c.body);
        EXPECT_EQ(notice.category, c.category);
        std::vector<std::string> actions;
        for (const auto& action : notice.actions) {
            actions.push_back(action.first);
        }
        EXPECT_EQ(actions, c.actions);
    }
}

TEST(NotifierTest, ANewApprovalReplacesTheNoticeAndApproveAnswersOnlyTheOneItShowed) {
    const Uuid id = Uuid::random();
    const Approval first = approval("Pay €42.10");
    const Approval second = approval("Pay €420.00");
    NotifierFixture fixture({task(id, TaskState::running)});
    fixture.notifier->install();
    fixture.receive(task(id, TaskState::needsYou, "Waiting", HelpRequest::approval(first)));
    fixture.receive(task(id, TaskState::needsYou, "Waiting", HelpRequest::approval(second)));
    ASSERT_EQ(fixture.server->posted.size(), 2u);
    EXPECT_EQ(fixture.server->posted[0].id, fixture.server->posted[1].id);
    const auto olderInfo = fixture.server->posted[0].userInfo;
    const auto newerInfo = fixture.server->posted[1].userInfo;
    EXPECT_EQ(olderInfo.at("approval"), first.id.string());

    // The older notice's Approve opens the task instead of approving the larger payment.
    fixture.server->clicked("approve", olderInfo);
    EXPECT_EQ(fixture.store->task(id)->state, TaskState::needsYou);
    EXPECT_EQ(fixture.opened, std::vector<Uuid>{id});

    // While the session is locked an Approve does nothing at all.
    fixture.server->locked = true;
    fixture.server->clicked("approve", newerInfo);
    EXPECT_EQ(fixture.store->task(id)->state, TaskState::needsYou);
    EXPECT_EQ(fixture.opened.size(), 1u);

    fixture.server->locked = false;
    fixture.server->clicked("approve", newerInfo);
    EXPECT_EQ(fixture.store->task(id)->state, TaskState::done);
    EXPECT_EQ(fixture.opened.size(), 1u);

    // Answered meanwhile: a late Approve opens the task; clicks without a valid task do nothing.
    fixture.server->clicked("approve", newerInfo);
    fixture.server->clicked("default", {{"task", "not-a-uuid"}});
    fixture.server->clicked("open", {});
    EXPECT_EQ(fixture.opened, (std::vector<Uuid>{id, id}));
}

TEST(NotifierTest, WithoutAServerNothingIsEverPosted) {
    const Uuid id = Uuid::random();
    NotifierFixture fixture(
        {task(id, TaskState::needsYou, "Waiting", HelpRequest::login("Voltia Energia"))});
    fixture.server->up = false;
    fixture.notifier->install();
    fixture.receive(task(id, TaskState::done));
    EXPECT_TRUE(fixture.server->posted.empty());
    EXPECT_FALSE(fixture.server->clicked);
}

TEST(NotifierTest, PlainMakesOneShortLine) {
    EXPECT_EQ(Notifier::plain("## Paid\n\nSaved file_name.pdf"), " Paid Saved filename.pdf");
    EXPECT_EQ(Notifier::plain("a\r\nb\u2028c\u0085d\fe\x0b"
                              "f"),
              "a b c d e f");
    EXPECT_EQ(Notifier::plain("**bold** `code` > quote | cell"), "bold code  quote  cell");

    std::string long300;
    for (int i = 0; i < 300; ++i) {
        long300 += "é";
    }
    const std::string body = Notifier::plain(long300);
    EXPECT_EQ(text::characterCount(body), 181u);
    EXPECT_TRUE(body.ends_with("é…"));
    EXPECT_EQ(Notifier::plain(std::string(180, 'x')), std::string(180, 'x'));
}

}  // namespace
}  // namespace tovin
