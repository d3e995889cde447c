/*
 * Wires the web-hook send into the generic HTTP outlet. The outlet calls the first lambda for each
 * job on its own thread and reports the result through the sink. The second lambda gives the skip
 * line for a job that a newer one replaced.
 */
#include "WebHookOutlet.h"

#include "LocalTime.h"

namespace {

// One call, and its result reported.
void Call(HttpClient &client, MessageSink &sink, const WebHookJob &job) {
    // The two times bound the whole call, connecting included, and go into the reported result.
    const QDateTime started = QDateTime::currentDateTime();
    const WebHookOutcome outcome = SendWebHook(client, job.settings, job.song);
    const QDateTime ended = QDateTime::currentDateTime();
    sink.Report(OutletResult{
        Outlet::WebHook, outcome.ok ? Outcome::Success : Outcome::Failure, started, ended,
        outcome.ok ? QStringLiteral("Web hook, ok!") + LongTimeText(ended.time())
                   : QStringLiteral("Error, web hook failed! ") + outcome.text});
}

} // namespace

WebHookOutlet::WebHookOutlet(MessageSink &sink)
    : HttpOutlet(
          sink, Outlet::WebHook,
          [&sink](HttpClient &client, const WebHookJob &job) { Call(client, sink, job); },
          [](const WebHookJob &job) {
              return QStringLiteral("Web hook call for \"%1 - %2\" skipped: a newer "
                                    "one replaced it")
                  .arg(job.song.artist, job.song.title);
          }) {}
