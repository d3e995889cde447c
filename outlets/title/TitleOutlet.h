#pragma once

#include "OutletWorker.h"
#include "ShoutcastUpdate.h"

#include <functional>
#include <memory>

class HttpClient;
class MessageSink;

// One title update, complete in itself: the [Shoutcast] settings as they
// stood when it was handed out and the text to send.
struct TitleJob {
    ShoutcastSettings settings;
    QString song;
    // The song on air (the delayed update or a resend), not the text of
    // "Manual update": the resend timer counts from the end of such a job.
    bool onAir = false;
    // When set: called once the job's result is reported, or once a newer job
    // replaced it; on the outlet's thread or the caller's (see TitleOutlet).
    std::function<void()> ended = nullptr;
};

// The title update on a thread of its own, with an HTTP client that lives
// there: a slow or silent stream server holds no other outlet and no window.
// Newest wins (see OutletWorker): the stream shows the last title sent, so a
// title replaced while it waited is reported as skipped rather than sent late.
class TitleOutlet {
public:
    // Called on the outlet's thread after each job that ran (before the job's
    // own `ended`).
    using Ended = std::function<void(const TitleJob &)>;

    // `sink` gets every result, from the outlet's thread (a skipped one from
    // the caller's): it must pass them on to its own thread.
    explicit TitleOutlet(MessageSink &sink, Ended ended = {});
    ~TitleOutlet();
    TitleOutlet(const TitleOutlet &) = delete;
    TitleOutlet &operator=(const TitleOutlet &) = delete;

    void Submit(TitleJob job);
    // No update runs and none waits.
    bool Idle() const;
    // From any thread: the running update's connection is shut down, it ends
    // at once with "Stopped", and so does every later one. Stop() still follows.
    void Abort();
    // No further update starts; the running one is aborted and ends within
    // moments, whatever the server does.
    void Stop();

private:
    MessageSink &m_sink;
    Ended m_ended;
    // Used on the worker's thread only, which makes its sockets; Abort() is
    // the one call from another.
    std::unique_ptr<HttpClient> m_client;
    OutletWorker<TitleJob> m_worker; // last: stopped before the rest goes
};
