#include "TovinCore/Task/TovinTask.h"

#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

TovinTask::TovinTask(Uuid id, std::string request, std::string title, TaskState state,
                     SharedText status, std::vector<TaskStep> steps,
                     std::optional<HelpRequest> help, std::vector<TaskResult> results, Date created,
                     std::optional<PrivacyReceipt> receipt)
    : request(std::move(request)),
      title(std::move(title)),
      state(state),
      status(std::move(status)),
      steps(std::move(steps)),
      help(std::move(help)),
      results(std::move(results)),
      receipt(std::move(receipt)),
      created(created),
      id_(id) {}

void TovinTask::note(std::string text, Date date) {
    if (!log) {
        log.emplace();
    }
    log->push_back(LogLine::make(date, std::move(text)));
    if (log->size() > maxLogLines) {
        log->erase(log->begin(), log->begin() + static_cast<long>(log->size() - maxLogLines));
    }
}

void TovinTask::endRun(Date date) {
    if (!runStarted) {
        return;
    }
    const double seconds = std::max(0.0, date.secondsSince(*runStarted));
    worked = worked.value_or(0) + seconds;
    runStarted.reset();
}

bool isValidStatusLine(std::string_view text) {
    int words = 0;
    bool inWord = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const text::DecodedChar c = text::decodeUtf8(text, at);
        at += c.length;
        if (text::isWhitespaceOrNewline(c.codePoint)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            if (++words > 7) {
                return false;
            }
        }
    }
    return words >= 1;
}

void Codec<LogLine>::encode(Json& out, const LogLine& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("id", value.id);
    w.required("date", value.date);
    w.required("text", value.text);
}

LogLine Codec<LogLine>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return LogLine{r.required<Uuid>("id"), r.required<Date>("date"),
                   r.required<std::string>("text")};
}

void Codec<TovinTask>::encode(Json& out, const TovinTask& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("id", value.id());
    w.required("request", value.request);
    w.required("title", value.title);
    w.required("state", value.state);
    w.required("status", value.status);
    w.required("steps", value.steps);
    w.optional("help", value.help);
    w.required("results", value.results);
    w.required("attachments", value.attachments);
    w.optional("folder", value.folder);
    w.optional("plan", value.plan);
    w.optional("receipt", value.receipt);
    w.required("created", value.created);
    w.optional("worked", value.worked);
    w.optional("runStarted", value.runStarted);
    w.optional("usage", value.usage);
    w.optional("context", value.context);
    w.optional("draft", value.draft);
    w.optional("thinking", value.thinking);
    w.optional("log", value.log);
}

TovinTask Codec<TovinTask>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    TovinTask task(r.required<Uuid>("id"), r.required<std::string>("request"),
                   r.required<std::string>("title"), r.required<TaskState>("state"),
                   r.required<SharedText>("status"), r.required<std::vector<TaskStep>>("steps"),
                   r.optional<HelpRequest>("help"), r.required<std::vector<TaskResult>>("results"),
                   r.required<Date>("created"), r.optional<PrivacyReceipt>("receipt"));
    task.attachments = r.required<std::vector<Url>>("attachments");
    task.folder = r.optional<Url>("folder");
    task.plan = r.optional<std::vector<PlanItem>>("plan");
    task.worked = r.optional<double>("worked");
    task.runStarted = r.optional<Date>("runStarted");
    task.usage = r.optional<TaskUsage>("usage");
    task.context = r.optional<ContextUsage>("context");
    task.draft = r.optional<std::string>("draft");
    task.thinking = r.optional<std::string>("thinking");
    task.log = r.optional<std::vector<LogLine>>("log");
    return task;
}

}  // namespace tovin
