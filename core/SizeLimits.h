#pragma once

#include <QtGlobal>

// How large the text of one cycle may grow. Real playout logs are kilobytes and a
// published playlist is kilobytes; the limits sit far above that and stop a
// damaged log, a hostile template or a runaway replacement rule before it eats
// the memory of a machine that runs unattended. Every limit is checked before
// the memory is spent, and passing one ends the cycle with a message that names
// the limit. Tests lower them to stay fast.
struct SizeLimits {
    // Bytes of the playout log file.
    qint64 logBytes = 64LL * 1024 * 1024;
    // Characters the replacement rules may make one field (artist, title,
    // duration) grow to. A field that the log itself holds longer is not cut;
    // the rules just may not lengthen it.
    qsizetype fieldChars = 64 * 1024;
    // Characters of one filled-in song template.
    qsizetype entryChars = 1024 * 1024;
    // Characters of the whole output list in its text form (CR LF included).
    qsizetype outputChars = 16 * 1024 * 1024;
};
