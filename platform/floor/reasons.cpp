#include "platform/floor/reasons.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace conwav {

namespace {

constexpr std::array kTable = {
#define CONWAV_REASON(code, text) ReasonEntry { Reason::code, #code, text },
#include "platform/floor/reasons.def"
#undef CONWAV_REASON
};

} // namespace

std::span<const ReasonEntry> reasonTable()
{
    return kTable;
}

QString reasonText(Reason code, const QStringList& details)
{
    // One pass, so that a detail holding "%2" (a file name may) is never read as a place.
    const QString pattern = QString::fromUtf8(kTable[size_t(code)].text);
    QString text;
    text.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'%' && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
            const qsizetype n = pattern.at(i + 1).digitValue();
            if (n >= 1 && n <= details.size()) {
                text += details.at(n - 1);
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

Reason systemReason(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return Reason::NoReadRight;
    case ENOENT:
        return Reason::Missing;
    case ENOTDIR:
        return Reason::NotAFolder;
    case EIO:
        return Reason::MediumError;
    case ENOMEDIUM:
        return Reason::NoDisc;
    default:
        return Reason::SystemError;
    }
}

QString systemReasonText(int err)
{
    const Reason code = systemReason(err);
    if (code != Reason::SystemError)
        return reasonText(code);
    // The system's own words: the number is what a developer needs; the words are the
    // system's, in the user's language where the C library has it.
    return reasonText(code, { QString::fromLocal8Bit(std::strerror(err)) });
}

} // namespace conwav
