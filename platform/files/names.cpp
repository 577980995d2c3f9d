#include "platform/files/names.h"

#include <QList>

namespace conwav::files {

namespace {

// Length of the valid UTF-8 sequence at p (1 to 4), or 0 when the bytes there are not one.
int utf8SequenceLength(const unsigned char* p, qsizetype left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int n;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    char32_t cp = c & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Windows-1252 at 0x80 to 0x9F; the five holes keep their Latin-1 control characters.
constexpr char16_t kWindows1252[32]
    = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
          0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
          0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

template <typename Fallback> QString decodeUtf8With(const QByteArray& bytes, Fallback fallback)
{
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const int n = utf8SequenceLength(p + i, size - i);
        if (n == 0) {
            out += QChar(fallback(p[i]));
            ++i;
        } else {
            out += QString::fromUtf8(bytes.constData() + i, n);
            i += n;
        }
    }
    return out;
}

} // namespace

QString decodeText(const QByteArray& bytes)
{
    return decodeUtf8With(bytes, [](unsigned char b) {
        return b >= 0x80 && b < 0xA0 ? kWindows1252[b - 0x80] : char16_t(b);
    });
}

QString decodeName(const QByteArray& bytes)
{
    return decodeUtf8With(bytes, [](unsigned char b) { return char16_t(0xDC00 + b); });
}

QByteArray encodeName(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    const qsizetype size = name.size();
    qsizetype i = 0;
    while (i < size) {
        const char16_t u = name.at(i).unicode();
        if (u >= 0xDC80 && u <= 0xDCFF) {
            out += char(u - 0xDC00);
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < size && !(name.at(j).unicode() >= 0xDC80 && name.at(j).unicode() <= 0xDCFF))
            ++j;
        out += QStringView(name).mid(i, j - i).toUtf8();
        i = j;
    }
    return out;
}

namespace {

bool sameLetter(QChar a, QChar b)
{
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

// Greedy matching with one point to come back to: the last "*" seen.
bool wildcardMatch(QStringView name, QStringView wildcard)
{
    qsizetype n = 0;
    qsizetype w = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (n < name.size()) {
        if (w < wildcard.size() && wildcard.at(w) == u'*') {
            star = w++;
            resume = n;
        } else if (w < wildcard.size()
            && (wildcard.at(w) == u'?' || sameLetter(wildcard.at(w), name.at(n)))) {
            ++w;
            ++n;
        } else if (star >= 0) {
            w = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (w < wildcard.size() && wildcard.at(w) == u'*')
        ++w;
    return w == wildcard.size();
}

} // namespace

bool matchesPattern(QStringView name, QStringView patterns)
{
    for (QStringView wildcard : patterns.split(u';', Qt::SkipEmptyParts)) {
        if (wildcardMatch(name, wildcard))
            return true;
    }
    return false;
}

} // namespace conwav::files
