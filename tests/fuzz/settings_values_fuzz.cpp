// The settings value decoders on arbitrary text, with the round trips the
// settings file relies on: what a decoder gives, the matching writer writes so
// that the decoder gives it back. The first byte picks how the rest becomes
// text (UTF-8, Latin-1 or UTF-16, so lone surrogates and controls come in).
//
// Also a damaged protected password: the vault answers "no password", never a
// crash, and a password it does give back protects and unprotects unchanged.
#include "OravineError.h"
#include "PasswordVault.h"
#include "SettingsValues.h"

#include <QFile>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>

#include "FuzzVault.h"

#include <sodium.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace settingsvalue;

namespace {

QString TextOf(const uint8_t *data, size_t size) {
    if (size == 0)
        return QString();
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const auto n = static_cast<qsizetype>(size - 1);
    switch (data[0] % 3) {
    case 0:
        return QString::fromUtf8(rest, n);
    case 1:
        return QString::fromLatin1(rest, n);
    default: {
        QString text(n / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < n / 2; ++i)
            text[i] = QChar(char16_t(uint8_t(rest[2 * i]) | uint8_t(rest[2 * i + 1]) << 8));
        return text;
    }
    }
}

bool HasLoneSurrogate(const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = TextOf(data, size);

    const auto number = ReadInteger(text);
    if (number && ReadInteger(WriteInteger(*number)) != number)
        std::abort();
    const auto flag = ReadBoolean(text);
    if (flag.has_value() != number.has_value() || (flag && *flag != (*number != 0)))
        std::abort();

    // Times: each locale reads back what it wrote, and what the locales without
    // day-period words of their own wrote reads the same under each of them.
    static const QLocale locales[] = {
        QLocale::c(),
        QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::Spanish, QLocale::Spain),
        QLocale(QLocale::Finnish, QLocale::Finland),
        QLocale(QLocale::Korean, QLocale::SouthKorea),
    };
    for (const QLocale &locale : locales) {
        const auto time = ReadTime(text, locale);
        if (!time)
            continue;
        if (!time->isValid() || time->msec() != 0)
            std::abort();
        if (ReadTime(WriteTime(*time, locale), locale) != time)
            std::abort();
        for (int other = 0; other < 5; ++other) {
            if (ReadTime(WriteTime(*time, locale), locales[other]) != time && locale != locales[5])
                std::abort();
        }
    }

    for (const QLocale &locale : {locales[1], locales[2]}) {
        const auto value = ReadFloat(text, locale);
        if (!value)
            continue;
        const auto back = ReadFloat(WriteFloat(*value, locale), locale);
        if (!back)
            std::abort();
        if (std::isnan(*value) ? !std::isnan(*back)
                               : std::fabs(*back - *value) > std::fabs(*value) * 1e-14)
            std::abort();
    }

    try {
        const QString memo = ReadMemo(text);
        if (ReadMemo(WriteMemo(memo)) != memo)
            std::abort();
    } catch (const OravineError &) {
    }
    try {
        DecodeBase64(text);
    } catch (const OravineError &) {
    }
    if (WithCrLf(WithCrLf(text)) != WithCrLf(text))
        std::abort();

    // A protected value damaged anywhere: no password, never a crash.
    const QString stored = PasswordVault::IsProtected(text) ? text : QStringLiteral("ORV1:") + text;
    if (const auto password = FuzzVault().Unprotect(stored)) {
        if (!HasLoneSurrogate(*password) &&
            FuzzVault().Unprotect(FuzzVault().Protect(*password)).value_or(QString()) != *password)
            std::abort();
    }
    return 0;
}
