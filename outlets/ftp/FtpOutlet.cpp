#include "FtpOutlet.h"

#include "FtpClient.h"
#include "LocalTime.h"
#include "MessageSink.h"
#include "OravineError.h"
#include "SftpClient.h"

FtpOutlet::FtpOutlet(MessageSink &sink, RetryDelays delays)
    : m_sink(sink)
    , m_client(std::make_unique<FtpClient>())
    , m_sftp(std::make_unique<SftpClient>())
    , m_worker({.begin = nullptr,
                .run = nullptr,
                // Its sockets belong to this thread: closed here.
                .end = [this] { m_client->Disconnect(); },
                .attempt = [this](const FtpJob &job) { return Upload(job); },
                .retrying = [this](const FtpJob &job,
                                   const OutletRetry &retry) { Retrying(job, retry.at); }},
               delays) {}

FtpOutlet::~FtpOutlet() {
    Stop();
}

void FtpOutlet::Submit(FtpJob job) {
    const std::optional<FtpJob> replaced = m_worker.Submit(std::move(job));
    if (!replaced)
        return;
    m_sink.Report(ResultNow(Outlet::Ftp, Outcome::Skipped,
                            QStringLiteral("Upload of %1 skipped: a newer playlist replaced it")
                                .arg(replaced->remoteName)));
    if (replaced->ended)
        replaced->ended();
}

bool FtpOutlet::Idle() const {
    return m_worker.Idle();
}

std::optional<QDateTime> FtpOutlet::RetryAt() const {
    return m_worker.RetryAt();
}

OutletJobEnd FtpOutlet::Upload(const FtpJob &job) {
    UploadEnd end = UploadEnd::Refused;
    try {
        if (job.settings.Encryption == FtpEncryption::Sftp) {
            // What the FTP client held is of no more use.
            m_client->Disconnect();
            end = UploadTextBySftp(*m_sftp, job.settings, m_sink, job.remoteName, job.text);
        } else {
            end = UploadTextToFTP(*m_client, job.settings, m_sink, job.remoteName, job.text);
        }
    } catch (const OravineError &error) {
        // A Port that is no number: the same words as ever, now as the
        // outlet's failure rather than a box. It stays no number until the
        // setting changes, so it is not tried again.
        m_sink.Report(ResultNow(Outlet::Ftp, Outcome::Failure, error.Message()));
    }
    if (job.ended)
        job.ended();
    return end == UploadEnd::PeerFailed ? OutletJobEnd::TryAgain : OutletJobEnd::Done;
}

void FtpOutlet::Retrying(const FtpJob &job, const QDateTime &at) {
    const QString protocol = job.settings.Encryption == FtpEncryption::Sftp ? QStringLiteral("SFTP")
                                                                            : QStringLiteral("FTP");
    OutletResult note =
        ResultNow(Outlet::Ftp, Outcome::Note,
                  protocol + QStringLiteral(": trying again at ") + LongTimeText(at.time()));
    note.retryAt = at;
    m_sink.Report(note);
}

void FtpOutlet::Stop() {
    m_client->Abort();
    m_sftp->Abort();
    m_worker.Stop();
}
