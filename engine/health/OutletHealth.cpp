/*
 * Keeps each outlet's light and times, a newest-first history capped at Capacity, and the queue
 * count. Record passes every event through Apply (status) and Keep (history), then appends it to
 * the file and emits signals. The constructor replays the file through the same two steps, so the
 * lights after a restart match those before it.
 */
#include "OutletHealth.h"

#include "HealthLogFile.h"

OutletHealth::OutletHealth(std::unique_ptr<HealthLogFile> file, std::function<QDateTime()> clock,
                           QObject *parent)
    : QObject(parent)
    , m_file(std::move(file))
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); }) {
    if (!m_file)
        return;
    // The lights and times come back from the whole file; the list keeps the latest.
    const QList<HealthEvent> earlier = m_file->ReadAll();
    // ReadAll gives the oldest first and Keep pushes to the front, so the newest ends up first and
    // the cap drops the oldest lines of a long file.
    for (const HealthEvent &event : earlier) {
        Apply(event);
        Keep(event);
    }
}

OutletHealth::~OutletHealth() = default;

OutletStatus OutletHealth::Status(Outlet outlet) const {
    const auto found = m_status.find(outlet);
    return found == m_status.end() ? OutletStatus() : found->second;
}

void OutletHealth::Apply(const HealthEvent &event) {
    // operator[] creates an Off status for an outlet seen for the first time. Outcomes other than
    // Success and Failure leave the status as it stood.
    OutletStatus &status = m_status[event.outlet];
    if (event.outcome == Outcome::Success) {
        status.light = OutletStatus::Light::Ok;
        status.lastSuccess = event.when;
        status.retryAt = QDateTime();
    } else if (event.outcome == Outcome::Failure) {
        status.light = OutletStatus::Light::Failed;
        status.retryAt = QDateTime();
        status.lastFailure = event.when;
        status.failureText = event.text;
    }
}

void OutletHealth::Keep(HealthEvent event) {
    m_history.push_front(std::move(event));
    while (m_history.size() > static_cast<std::size_t>(Capacity))
        m_history.pop_back();
}

void OutletHealth::Record(Outlet outlet, Outcome outcome, const QString &text, bool repeat) {
    // The text is compared with the failure standing now. A success in between turns the light Ok,
    // so the same failure afterwards is recorded again.
    if (!repeat && outcome == Outcome::Failure) {
        const OutletStatus status = Status(outlet);
        if (status.light == OutletStatus::Light::Failed && status.failureText == text)
            return;
    }
    const HealthEvent event{m_clock(), outlet, outcome, text};
    Apply(event);
    Keep(event);
    // Having no file counts as written, so m_file is non-null whenever written is false.
    const bool written = !m_file || m_file->Append(event);
    Q_EMIT Recorded(event);
    if (outcome == Outcome::Success || outcome == Outcome::Failure)
        Q_EMIT StatusChanged(outlet);
    // m_fileError latches on the first failed write, so later failures add no note. The note is
    // kept and signalled but neither appended nor applied, which leaves Window's light unchanged.
    if (!written && m_fileError.isEmpty()) {
        // Said once, in the history itself; the lights go on without the file.
        m_fileError = m_file->ErrorText();
        if (m_fileError.isEmpty())
            m_fileError = QStringLiteral("unknown error");
        const HealthEvent failure{
            event.when, Outlet::Window, Outcome::Failure,
            QStringLiteral("The history file cannot be written (%1); the history is kept until "
                           "the program ends. Check the folder's permissions and free space.")
                .arg(m_fileError)};
        Keep(failure);
        Q_EMIT Recorded(failure);
    }
}

void OutletHealth::SetRetryAt(Outlet outlet, const QDateTime &at) {
    m_status[outlet].retryAt = at;
    Q_EMIT StatusChanged(outlet);
}

void OutletHealth::SetQueuedRows(int rows) {
    if (rows == m_queuedRows)
        return;
    m_queuedRows = rows;
    Q_EMIT StatusChanged(Outlet::Database);
}

QString OutletHealth::LineOf(const HealthEvent &event) {
    return event.when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral("  ") + OutletName(event.outlet) + QStringLiteral("  ") +
           OutcomeName(event.outcome) + QStringLiteral("  ") + event.text;
}
