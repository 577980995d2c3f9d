#include "platform/files/names.h"

#include "platform/floor/text.h"

#include <QList>

namespace conwav::files {

namespace {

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
    return decodeUtf8With(bytes, [](unsigned char b) { return fromWindows1252(b); });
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
