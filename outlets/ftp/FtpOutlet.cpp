#include "FtpOutlet.h"

#include "FtpClient.h"
#include "MessageSink.h"
#include "OravineError.h"
#include "SftpClient.h"

FtpOutlet::FtpOutlet(MessageSink &sink)
    : m_sink(sink)
    , m_client(std::make_unique<FtpClient>())
    , m_sftp(std::make_unique<SftpClient>())
    , m_worker(
          {nullptr,
           [this](const FtpJob &job) {
               try {
                   if (job.settings.Encryption == FtpEncryption::Sftp) {
                       // What the FTP client held is of no more use.
                       m_client->Disconnect();
                       UploadTextBySftp(*m_sftp, job.settings, m_sink, job.remoteName, job.text);
                   } else {
                       UploadTextToFTP(*m_client, job.settings, m_sink, job.remoteName, job.text);
                   }
               } catch (const OravineError &error) {
                   // A Port that is no number: the same words as ever,
                   // now as the outlet's failure rather than a box.
                   m_sink.Report(ResultNow(Outlet::Ftp, Outcome::Failure, error.Message()));
               }
           },
           // Its sockets belong to this thread: closed here.
           [this] { m_client->Disconnect(); }}) {}

FtpOutlet::~FtpOutlet() {
    Stop();
}

void FtpOutlet::Submit(FtpJob job) {
    if (const std::optional<FtpJob> replaced = m_worker.Submit(std::move(job)))
        m_sink.Report(ResultNow(Outlet::Ftp, Outcome::Skipped,
                                QStringLiteral("Upload of %1 skipped: a newer playlist replaced it")
                                    .arg(replaced->remoteName)));
}

bool FtpOutlet::Idle() const {
    return m_worker.Idle();
}

void FtpOutlet::Stop() {
    m_client->Abort();
    m_sftp->Abort();
    m_worker.Stop();
}
