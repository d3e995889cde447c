#pragma once

#include <QString>
#include <QStringList>

// Readers of folder listings. A line they cannot read gives no name, never an
// error; the entries for the folder itself and its parent are left out.

// The name in one "MLSD" line: the text after the first "; " (or after the
// leading blank of a line without facts). Empty when there is none.
QString MlsdEntryName(const QString &line);

// The name in one "LIST" line of the Unix "ls -l" layout (names may hold
// blanks; a link "a -> b" gives "a") or the DOS/IIS layout
// ("12-17-26  02:30PM       <DIR>          name"). Empty when unreadable.
QString ListEntryName(const QString &line);

// The names of a whole listing (lines ended by LF or CR LF), in its order.
QStringList MlsdNames(const QString &listing);
QStringList ListNames(const QString &listing);
