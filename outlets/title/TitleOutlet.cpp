/*
 * Runs each job's update on the outlet's thread, then the outlet-wide `ended`; the second lambda
 * words a replaced job's skip line.
 */
#include "TitleOutlet.h"

TitleOutlet::TitleOutlet(MessageSink &sink, Ended ended)
    : HttpOutlet(
          sink, Outlet::TitleUpdate,
          [&sink, ended = std::move(ended)](HttpClient &client, const TitleJob &job) {
              // `sink` is captured by reference and must outlive the outlet.
              UpdateShoutcast(client, job.settings, sink, job.song);
              if (ended)
                  ended(job);
          },
          [](const TitleJob &job) {
              return QStringLiteral("Title update \"%1\" skipped: a newer one replaced it")
                  .arg(job.song);
          }) {}
