#pragma once

#include <QString>
#include <stdexcept>

namespace conwav {

// The one error type of the platform layer. It carries the system's reason (for logs and tests);
// handlers never show it: they turn a failure into one of the program's own French texts.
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
