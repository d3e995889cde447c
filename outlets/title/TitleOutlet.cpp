#include "TitleOutlet.h"

#include "HttpClient.h"
#include "MessageSink.h"

TitleOutlet::TitleOutlet(MessageSink &sink, Ended ended)
    : m_sink(sink)
    , m_ended(std::move(ended))
    , m_client(std::make_unique<HttpClient>())
    , m_worker({nullptr,
                [this](const TitleJob &job) {
                    UpdateShoutcast(*m_client, job.settings, m_sink, job.song);
                    if (m_ended)
                        m_ended(job);
                    if (job.ended)
                        job.ended();
                },
                // Its socket belongs to this thread: closed here.
                [this] { m_client->Disconnect(); }}) {}

TitleOutlet::~TitleOutlet() {
    Stop();
}

void TitleOutlet::Submit(TitleJob job) {
    const std::optional<TitleJob> replaced = m_worker.Submit(std::move(job));
    if (!replaced)
        return;
    m_sink.Report(ResultNow(Outlet::TitleUpdate, Outcome::Skipped,
                            QStringLiteral("Title update \"%1\" skipped: a newer one replaced it")
                                .arg(replaced->song)));
    if (replaced->ended)
        replaced->ended();
}

bool TitleOutlet::Idle() const {
    return m_worker.Idle();
}

void TitleOutlet::Abort() {
    m_client->Abort();
}

void TitleOutlet::Stop() {
    m_client->Abort();
    m_worker.Stop();
}
