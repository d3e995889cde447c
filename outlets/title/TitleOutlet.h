#pragma once

#include "HttpOutlet.h"
#include "ShoutcastUpdate.h"

#include <functional>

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

// The title update on its own thread (see HttpOutlet): the stream shows the
// last title sent, so a title replaced while it waited is reported as skipped.
class TitleOutlet : public HttpOutlet<TitleJob> {
public:
    // Called on the outlet's thread after each job that ran (before the job's
    // own `ended`).
    using Ended = std::function<void(const TitleJob &)>;

    explicit TitleOutlet(MessageSink &sink, Ended ended = {});
};
