#pragma once

#include "HttpOutlet.h"
#include "WebHookSend.h"

#include <functional>

// One call of the web hook, complete in itself: the [WebHook] settings as
// they stood when it was handed out and the song it announces.
struct WebHookJob {
    WebHookSettings settings;
    WebHookSong song;
    // When set: called once the call's result is reported, or once a newer
    // call replaced it; on the outlet's thread or the caller's.
    std::function<void()> ended = nullptr;
};

// The web hook on its own thread (see HttpOutlet), with its own connection
// and cookies: the web hook's server is not the stream server. A call
// replaced while it waited is reported as skipped, so a song no longer on air
// is never announced late.
class WebHookOutlet : public HttpOutlet<WebHookJob> {
public:
    explicit WebHookOutlet(MessageSink &sink);
};
