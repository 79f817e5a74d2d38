#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TovinCore/Backend/TaskUpdates.h"
#include "TovinCore/Task/ApprovalAnswer.h"
#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// The interface between the app and the agent: everything the person does to a task goes in
// through it, and every change of a task comes back out on its update stream. The app holds one
// back end (or none, on sample data); the one real implementation is the in-process back end,
// which runs the tasks. Nothing is serialised: tasks, answers and images cross as values.
//
// Threads: every operation may be called from any thread; the implementation serialises them
// itself. Each call returns once the back end has taken it in; the slow ones (signIn, screen,
// screen(task)) should not be made on the app's main thread.
// Failures: no operation throws. What goes wrong inside the back end shows in the published task
// (state failed, a status line, a step); signIn answers with how it went, and screen,
// screen(task) and takeOver give nothing when they have nothing to give.
// Unknown tasks: an operation on an identifier the back end does not know does nothing;
// screen(task) then falls back to the whole screen.
//
// setAppsOff, screen(task) and warmUp have defaults that an implementation may keep. A class that
// overrides only some overloads of `start` or `screen` should add `using TaskBackend::screen;` so
// the others stay visible through its own type.
class TaskBackend {
  public:
    virtual ~TaskBackend() = default;

    // Turns the named connected apps off for `task` only or, without a task, as the default for
    // all tasks; the set replaces the earlier set of the same scope. Default: does nothing.
    virtual void setAppsOff(const std::set<std::string>& apps, const std::optional<Uuid>& task);

    // A new stream of every change published from now on, each a whole copy of the task; nothing
    // published earlier is replayed. Several streams may be open; each gets every change. Dropping
    // the stream makes the back end forget it. See TaskUpdates for how an unread stream buffers.
    virtual TaskUpdates::Stream updates() = 0;

    // Makes a new task for `request` with a new random identifier, with the attachments and, when
    // given, the folder to work in, and starts it. The new task (running, "Getting started") has
    // been published before this returns.
    virtual Uuid start(const std::string& request, const std::vector<Url>& attachments,
                       const std::optional<Url>& folder) = 0;
    // As above with the caller's identifier (the app makes its own copy of the task first);
    // returns exactly `id`.
    virtual Uuid start(const std::string& request, const std::vector<Url>& attachments,
                       const std::optional<Url>& folder, const Uuid& id) = 0;

    // Cancels the task's work and releases whatever it waited for (an approval ends as stopped, a
    // help request as not done, a place in the queue is given up) and the browser it held. The
    // task is then published stopped, "Stopped".
    virtual void stop(const Uuid& task) = 0;
    // stop() for every task that is running or waiting for a place; frees every browser.
    virtual void stopAll() = 0;

    // The person's answer to the approval `approval` (the id of the card they saw). Nothing when
    // the task waits for another approval, or for none: a late answer never settles a newer card.
    virtual void answer(const Uuid& task, const Uuid& approval, const ApprovalAnswer& answer) = 0;
    // Ends the help request the task waits for: `done` when the person did what was asked, false
    // when declined. Nothing when it waits for no help.
    virtual void resolveHelp(const Uuid& task, bool done) = 0;
    // A message from the person that a running task picks up as it goes. Ignored when the task is
    // not running or the text is empty.
    virtual void steer(const Uuid& task, const std::string& text) = 0;
    // The person's answer to a question the task asked: the task receives replyMessage() as in
    // steer(), and its waiting help request ends as done.
    virtual void reply(const Uuid& task, const std::string& question,
                       const std::string& answer) = 0;
    // How a sign-in went: typed and submitted (the task's waiting help request then ends as done);
    // not typed because the page is no longer the one the card was shown for; or not typed for
    // any other reason. Both failures leave the help request open.
    enum class SignIn { signedIn, pageChanged, failed };
    // Types the user name and password into the sign-in form on the screen and submits it, only
    // when the page is still of the origin the task's sign-in request names. The person's values
    // are held in memory for the task's life so that nothing shown to a model or written for the
    // task holds them. Declining a sign-in is resolveHelp(task, false).
    virtual SignIn signIn(const Uuid& task, const std::string& username,
                          const std::string& password) = 0;

    // A screenshot of the whole screen (encoded image bytes), or nothing when none can be taken.
    virtual std::optional<Bytes> screen() = 0;
    // The latest image of what the task works on: the newer of its browser's latest frame and its
    // connected app's latest frame (the browser's when equally new), else the whole screen. The
    // live frame view asks about every half second. Default: screen(), whatever the task.
    virtual std::optional<Bytes> screen(const Uuid& task);

    // The person takes the task over: it pauses until handed back, and its browser comes to the
    // front. May return an address for the app to open.
    virtual std::optional<Url> takeOver(const Uuid& task) = 0;
    // The taken-over task continues from where it paused.
    virtual void handBack(const Uuid& task) = 0;

    // Continues a failed or stopped task from where it ended, telling it what was done already.
    // Nothing for a task in any other state.
    virtual void resume(const Uuid& task) = 0;
    // Continues a done, failed or stopped task with a further request and attachments; without a
    // folder the task's own folder stays in use. Ignored when the text is empty after trimming
    // white space and line breaks, or the task is running or in another state.
    virtual void followUp(const Uuid& task, const std::string& text,
                          const std::vector<Url>& attachments,
                          const std::optional<Url>& folder) = 0;
    // Runs a done, failed or stopped task again from the start, with the request and attachments
    // it was started with. Nothing for a task in any other state.
    virtual void retry(const Uuid& task) = 0;
    // Forgets the task and deletes the files the back end kept for it.
    virtual void remove(const Uuid& task) = 0;

    // Gets the assistant ready so that the next reply comes sooner; the app calls it when the
    // person starts writing. Default: does nothing.
    virtual void warmUp();
    // Minimises the agent's browser (`away`) or shows it again behind the app's window; the app
    // keeps it away while a sign-in waits and its own window is not on the screen. Nothing when
    // no browser runs. Default: does nothing.
    virtual void keepBrowserAway(bool away);

    // What reply() hands the task: "Answer to your question “<question>”: <answer>".
    static std::string replyMessage(const std::string& question, const std::string& answer);

  protected:
    TaskBackend() = default;
    TaskBackend(const TaskBackend&) = default;
    TaskBackend& operator=(const TaskBackend&) = default;
};

}  // namespace tovin
