/*
 * Remembers the last problem line it returned for the playout log. It returns a line only when the
 * problem's text or path changes, or when the log reads again after a problem.
 */
#include "LogPathNotice.h"

#include "HealthClassify.h"
#include "PlayoutLogReader.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString ShownPath(const QString &path) {
    return path.isEmpty() ? QStringLiteral("(no path)")
                          : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

} // namespace

std::optional<QString> LogPathNotice::Check(const QString &logPath) {
    const QString problem = LogPathProblem(logPath);
    if (problem.isEmpty()) {
        if (m_told.isEmpty())
            return std::nullopt;
        m_told.clear();
        return QStringLiteral("Playout log: can be read again (%1)").arg(ShownPath(logPath));
    }
    const QString line = QStringLiteral("Playout log: %1 (%2)").arg(problem, ShownPath(logPath));
    // The same problem at the same path as last time stays silent until it changes.
    if (line == m_told)
        return std::nullopt;
    m_told = line;
    return line;
}
