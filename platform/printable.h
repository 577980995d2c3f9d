#pragma once

#include <QString>

namespace conwav {

// A text quoted from outside (a sheet's line, a file name) made safe to print on a terminal or
// in a log: control characters, DEL and the C1 controls are written as \xNN and NUL as \0, so
// that no escape sequence reaches the terminal and nothing cuts the text short. A backslash
// stays as it is: Windows names are full of them.
inline QString printable(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            out += QStringLiteral("\\0");
        else if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace conwav
