#pragma once

#include "FtpUpload.h"
#include "OutletWorker.h"

#include <QByteArray>

#include <functional>
#include <memory>

class FtpClient;
class SftpClient;

// One upload, complete in itself: the settings as they stood when the cycle
// handed it out, the playlist's bytes as they are stored and its remote name.
struct FtpJob {
    FtpSettings settings;
    QString remoteName;
    QByteArray text;
    // When set: called after each attempt's result is reported (a failed
    // upload tried again calls it again), or once a newer upload replaced it;
    // on the outlet's thread or the caller's.
    std::function<void()> ended = nullptr;
};

// The FTP upload on a thread of its own, with a client that lives there: a
// slow or silent web host holds no other outlet and no window. Newest wins
// (see OutletWorker); a replaced upload is reported as skipped. An upload the
// server or the network failed is tried again after `delays` (see UploadEnd
// for which), and a note says when: "FTP: trying again at 14:03:37".
class FtpOutlet {
public:
    // `sink` gets every result, from the outlet's thread (a skipped one from
    // the caller's): it must pass them on to its own thread.
    explicit FtpOutlet(MessageSink &sink, RetryDelays delays = RetryDelays());
    ~FtpOutlet();

    void Submit(FtpJob job);
    // No upload runs and none waits.
    bool Idle() const;
    // The delays for the next failures (tests shorten them).
    void SetRetryDelays(RetryDelays delays) { m_worker.SetRetryDelays(delays); }
    // When a failed upload runs again; empty while none waits to.
    std::optional<QDateTime> RetryAt() const;
    // No further upload starts; the running one is aborted (its connection
    // shut down) and ends within moments, whatever the server does.
    void Stop();

private:
    // On the worker's thread: one upload, and whether to try it again.
    OutletJobEnd Upload(const FtpJob &job);
    // On the worker's thread: the note that it will be, and when.
    void Retrying(const FtpJob &job, const QDateTime &at);

    MessageSink &m_sink;
    // Used on the worker's thread only, which makes its sockets; Abort() is
    // the one call from another.
    std::unique_ptr<FtpClient> m_client;
    std::unique_ptr<SftpClient> m_sftp;
    OutletWorker<FtpJob> m_worker; // last: stopped before the rest goes
};
