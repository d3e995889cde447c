#include "WebHookOutlet.h"

#include "HttpClient.h"
#include "LocalTime.h"
#include "MessageSink.h"

WebHookOutlet::WebHookOutlet(MessageSink &sink)
    : m_sink(sink)
    , m_client(std::make_unique<HttpClient>())
    , m_worker({nullptr, [this](const WebHookJob &job) { Run(job); },
                // Its socket belongs to this thread: closed here.
                [this] { m_client->Disconnect(); }}) {}

WebHookOutlet::~WebHookOutlet() {
    Stop();
}

void WebHookOutlet::Run(const WebHookJob &job) {
    const QDateTime started = QDateTime::currentDateTime();
    const WebHookOutcome outcome = SendWebHook(*m_client, job.settings, job.song);
    const QDateTime ended = QDateTime::currentDateTime();
    m_sink.Report(OutletResult{
        Outlet::WebHook, outcome.ok ? Outcome::Success : Outcome::Failure, started, ended,
        outcome.ok ? QStringLiteral("Web hook, ok!") + LongTimeText(ended.time())
                   : QStringLiteral("Error, web hook failed! ") + outcome.text});
    if (job.ended)
        job.ended();
}

void WebHookOutlet::Submit(WebHookJob job) {
    const std::optional<WebHookJob> replaced = m_worker.Submit(std::move(job));
    if (!replaced)
        return;
    m_sink.Report(ResultNow(Outlet::WebHook, Outcome::Skipped,
                            QStringLiteral("Web hook call for \"%1 - %2\" skipped: a newer "
                                           "one replaced it")
                                .arg(replaced->song.artist, replaced->song.title)));
    if (replaced->ended)
        replaced->ended();
}

bool WebHookOutlet::Idle() const {
    return m_worker.Idle();
}

void WebHookOutlet::Abort() {
    m_client->Abort();
}

void WebHookOutlet::Stop() {
    m_client->Abort();
    m_worker.Stop();
}
