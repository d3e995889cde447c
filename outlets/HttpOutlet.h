#pragma once

#include "HttpClient.h"
#include "MessageSink.h"
#include "OutletResult.h"
#include "OutletWorker.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// An outlet that sends one HTTP request a job, on a thread of its own with an
// HTTP client that lives there: a slow or silent server holds no other outlet
// and no window. Newest wins (see OutletWorker): a job replaced while it
// waited is reported as skipped rather than sent late. `Job` has an `ended`
// callback, called once its result is reported or once a newer job replaced
// it (on the outlet's thread or the caller's).
template <class Job> class HttpOutlet {
public:
    // Sends `job` with `client` and reports its result; on the outlet's thread.
    using Run = std::function<void(HttpClient &client, const Job &job)>;
    // The text of the skipped result for a job a newer one replaced.
    using SkippedText = std::function<QString(const Job &job)>;

    // `sink` gets every result, from the outlet's thread (a skipped one from
    // the caller's): it must pass them on to its own thread.
    HttpOutlet(MessageSink &sink, Outlet outlet, Run run, SkippedText skipped)
        : m_sink(sink)
        , m_outlet(outlet)
        , m_skipped(std::move(skipped))
        , m_client(std::make_unique<HttpClient>())
        , m_worker({nullptr,
                    [this, run = std::move(run)](const Job &job) {
                        run(*m_client, job);
                        if (job.ended)
                            job.ended();
                    },
                    // Its socket belongs to this thread: closed here.
                    [this] { m_client->Disconnect(); }}) {}
    ~HttpOutlet() { Stop(); }
    HttpOutlet(const HttpOutlet &) = delete;
    HttpOutlet &operator=(const HttpOutlet &) = delete;

    void Submit(Job job) {
        const std::optional<Job> replaced = m_worker.Submit(std::move(job));
        if (!replaced)
            return;
        m_sink.Report(ResultNow(m_outlet, Outcome::Skipped, m_skipped(*replaced)));
        if (replaced->ended)
            replaced->ended();
    }
    // No request runs and none waits.
    bool Idle() const { return m_worker.Idle(); }
    // From any thread: the running request's connection is shut down, it ends
    // at once with "Stopped", and so does every later one. Stop() still follows.
    void Abort() { m_client->Abort(); }
    // No further request starts; the running one is aborted and ends within
    // moments, whatever the server does.
    void Stop() {
        m_client->Abort();
        m_worker.Stop();
    }

private:
    MessageSink &m_sink;
    const Outlet m_outlet;
    const SkippedText m_skipped;
    // Used on the worker's thread only, which makes its sockets; Abort() is
    // the one call from another.
    std::unique_ptr<HttpClient> m_client;
    OutletWorker<Job> m_worker; // last: stopped before the rest goes
};
