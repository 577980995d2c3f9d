#pragma once

#include "platform/floor/reasons.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace conwav {

// The one error type of the platform layer. It carries the reason's code (platform/floor/
// reasons.def), its details (file, track, line) and its French text (for logs and tests); the
// status line never shows it: handlers turn a failure into one of the program's own French texts.
// Only a refused drive's reason reaches the user, on standard error, in French.
class PlatformError : public std::runtime_error {
public:
    PlatformError(Reason code, QStringList details = {})
        : PlatformError(code, details, reasonText(code, details))
    {
    }
    // The same failure said of where it happened (a line, a file, a track): the text of `where`
    // with the failure's own text as its last detail. The code stays the failure's; the details
    // are those of `where` followed by the failure's.
    PlatformError(Reason where, const QStringList& whereDetails, const PlatformError& failure)
        : PlatformError(failure.m_code, whereDetails + failure.m_details,
            reasonText(where, whereDetails + QStringList { failure.m_reason }))
    {
    }
    // A system error number (errno) as a user reads it: "n'existe pas", "pas de droit de lecture"…
    static PlatformError fromSystem(int err)
    {
        return PlatformError(systemReason(err), { QString::number(err) }, systemReasonText(err));
    }
    QString reason() const { return m_reason; }
    Reason code() const { return m_code; }
    const QStringList& details() const { return m_details; }

private:
    PlatformError(Reason code, const QStringList& details, const QString& text)
        : std::runtime_error(text.toStdString())
        , m_reason(text)
        , m_code(code)
        , m_details(details)
    {
    }
    QString m_reason;
    Reason m_code;
    QStringList m_details;
};

} // namespace conwav
