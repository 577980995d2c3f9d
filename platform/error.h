#pragma once

#include <QString>
#include <stdexcept>

namespace conwav {

// The one error type of the platform layer. It carries the reason (for logs and tests); the
// status line never shows it: handlers turn a failure into one of the program's own French texts.
// Only a refused drive's reason reaches the user, on standard error, so a reason that a drive
// listing can give is written in French.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const QString& reason)
        : std::runtime_error(reason.toStdString())
        , m_reason(reason)
    {
    }
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

} // namespace conwav
