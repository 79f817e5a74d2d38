#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Task/Approval.h"

// Guards a task's final answer against saying that something was sent, bought or booked, or
// posted, when the request asked for such an action and the person approved none in this task.
// The agent loop runs `unbacked` on the planner's final answer; when it finds a claim it may send
// the planner back with `hint` and warn the person above the answer with `notice`.
//
// Once the person has said no to an action of a kind in this task (a buy, a send, a post or a
// delete; submitting their details counts as a buy, since a booking or an order is made so), any
// claim that such an action was done is unbacked whatever the request asked for,
// and it is recognised in every grammatical form: passive ("is ordered", "has been sent"), active
// ("placed the order", "I removed them") and the participles of each language.
//
// The claims are recognised in English, Italian, Spanish and French. A sentence that holds a
// negation anywhere ("not", "non", "nada", "pas", "didn't"…) makes no claim. Pure functions, safe
// from any thread; the patterns are compiled once, on first use.
namespace tovin::ClaimCheck {

// The kind of the first claim in `answer` that nothing backs, or nothing. Sentences end at every
// ".", "!", "?" and line feed, and are checked in order, and within one sentence buy, then send,
// then post, then delete. A kind that `approved` (the kinds the person approved in this task)
// backs never counts; a yes to submitting their details backs a buy. Otherwise a kind that
// `declined` (the kinds whose refusal still stands in this task) holds counts in any form; any
// other kind counts only when `request` asks for it, and only in the plain forms ("I booked",
// "the message was sent"). Never fails.
std::optional<Approval::Kind> unbacked(std::string_view answer, std::string_view request,
                                       const std::set<Approval::Kind>& approved,
                                       const std::set<Approval::Kind>& declined = {});

// Whether the person said no to actions of `kind` in this task, `declined` being the kinds they
// said no to: submitting their details refuses a buy as well.
bool refused(Approval::Kind kind, const std::set<Approval::Kind>& declined);
// Whether the kinds the person approved back a claim of `kind`.
bool backedBy(Approval::Kind kind, const std::set<Approval::Kind>& approved);

// The first sentence of `answer` that says a file was saved, downloaded or put somewhere that
// none of `files` backs, or nothing. `files` are the paths the task wrote ("~/Shared/…"). Here a
// full stop ends a sentence only before white space, so that "bill.pdf" stays whole. "Saved",
// "downloaded" and their kin in the four languages claim a file where the sentence names a path
// or a file name, or `request` asks for a file ("I saved your new address in your account" is the
// page's own save); "is in ~/…" claims only when it asks for one. A claim naming a path or a file
// name is backed by a written file of that name, or in that folder; a claim naming neither by any
// written file.
std::optional<std::string> unbackedFile(std::string_view answer, std::string_view request,
                                        const std::vector<std::string>& files);
// The correction sent back to the planner for the file claim `sentence`.
std::string fileHint(const std::string& sentence);
// The warning shown to the person above an answer with an unbacked file claim.
std::string fileNotice();

// The correction sent back to the planner for a claim of `kind`.
std::string hint(Approval::Kind kind);

// The warning shown to the person above an answer with a claim of `kind`.
std::string notice(Approval::Kind kind);

}  // namespace tovin::ClaimCheck
