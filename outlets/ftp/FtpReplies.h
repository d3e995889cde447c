#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// One reply of the server on the control connection.
struct FtpReply {
    int code = 0;
    // The text of each line, without the "123 " or "123-" in front.
    QStringList lines;

    // The lines joined by a blank: the text an error shows.
    QString Text() const { return lines.join(QLatin1Char(' ')); }
    bool IsPreliminary() const { return code / 100 == 1; }
    bool IsSuccess() const { return code / 100 == 2; }
};

// What the client uses of the server's "FEAT" reply.
struct FtpFeatures {
    bool machineListing = false; // MLST or MLSD listed
    bool utf8 = false;           // UTF8 listed
};

// Reads the feature lines of a 211 reply; any other reply lists none.
FtpFeatures ParseFeatures(const FtpReply &reply);

// The argument of "PORT" for an IPv4 address (host byte order) and a port:
// "h1,h2,h3,h4,p1,p2".
QString PortArgument(quint32 ipv4, quint16 port);

// The port of a "229" reply to "EPSV": "... (|||6446|)", any printable
// delimiter in place of "|" (RFC 2428). Nothing for any other reply.
std::optional<quint16> EpsvPort(const FtpReply &reply);

// The port of a "227" reply to "PASV": the last two of the six numbers
// "h1,h2,h3,h4,p1,p2", with or without parentheses around them. The address
// is not read: servers behind NAT announce a private one, so the data
// connection goes to the control connection's peer. Nothing for any other
// reply.
std::optional<quint16> PasvPort(const FtpReply &reply);

// False when `text` holds CR, LF or NUL, which would end or cut a command.
bool IsSafeArgument(const QString &text);

// A time limit as the error texts show it: "60 s", or "300 ms" for a limit
// that is no whole number of seconds.
QString LimitText(int ms);

// The error when no data connection from the server came within `limitMs`.
// `refused` lists the addresses whose connections were refused because they
// were not the server's (`serverAddress`), so the user learns where they came
// from.
QString NoDataConnectionText(int limitMs, const QString &serverAddress, const QStringList &refused);

// The error when the server answered a transfer command after one or more
// data connections were refused because they came from `refused`, not from
// the server's address: `serverText` is its answer, already fit for a line.
QString RefusedDataConnectionText(const QString &serverAddress, const QStringList &refused,
                                  const QString &serverText);

// File names compared with ASCII letters folded to upper case; every other
// character must match exactly.
bool SameNameAsciiCase(const QString &a, const QString &b);
