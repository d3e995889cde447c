#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Readers of folder listings. A line they cannot read gives no name, never an
// error; the entries for the folder itself and its parent are left out.

// The name in one "MLSD" line: the text after the first "; " (or after the
// leading blank of a line without facts). Empty when there is none.
QString MlsdEntryName(const QString &line);

// The name in one "LIST" line of the Unix "ls -l" layout (names may hold
// blanks; a link "a -> b" gives "a") or the DOS/IIS layout
// ("12-17-26  02:30PM       <DIR>          name"). Empty when unreadable.
QString ListEntryName(const QString &line);

enum class ListingFormat { Mlsd, List };

// A folder listing as the server sent it over the data connection.
struct FtpListing {
    QByteArray bytes;
    ListingFormat format = ListingFormat::List;
    bool utf8 = false; // the bytes are UTF-8, else ISO 8859-1

    // Calls `visit` with the name in each line (lines ended by LF or CR LF)
    // in the listing's order until `visit` returns false. Only one line at a
    // time is decoded, so a listing of a million tiny lines needs no more
    // memory than its bytes.
    void ForEachName(const std::function<bool(const QString &name)> &visit) const;
};
