#pragma once

#include "OutletWorker.h"
#include "WebHookSend.h"

#include <functional>
#include <memory>

class HttpClient;
class MessageSink;

// One call of the web hook, complete in itself: the [WebHook] settings as
// they stood when it was handed out and the song it announces.
struct WebHookJob {
    WebHookSettings settings;
    WebHookSong song;
    // When set: called once the call's result is reported, or once a newer
    // call replaced it; on the outlet's thread or the caller's.
    std::function<void()> ended = nullptr;
};

// The web hook on a thread of its own, with an HTTP client that lives there
// (its own connection and cookies: the web hook's server is not the stream
// server). Newest wins (see OutletWorker): a call replaced while it waited is
// reported as skipped, so a song no longer on air is never announced late.
class WebHookOutlet {
public:
    // `sink` gets every result, from the outlet's thread (a skipped one from
    // the caller's): it must pass them on to its own thread.
    explicit WebHookOutlet(MessageSink &sink);
    ~WebHookOutlet();
    WebHookOutlet(const WebHookOutlet &) = delete;
    WebHookOutlet &operator=(const WebHookOutlet &) = delete;

    void Submit(WebHookJob job);
    // No call runs and none waits.
    bool Idle() const;
    // From any thread: the running call's connection is shut down, it ends at
    // once with "Stopped", and so does every later one. Stop() still follows.
    void Abort();
    // No further call starts; the running one is aborted and ends within
    // moments, whatever the server does.
    void Stop();

private:
    void Run(const WebHookJob &job);

    MessageSink &m_sink;
    // Used on the worker's thread only, which makes its sockets; Abort() is
    // the one call from another.
    std::unique_ptr<HttpClient> m_client;
    OutletWorker<WebHookJob> m_worker; // last: stopped before the rest goes
};
