#include "extraction/rules.h"

#include <cmath>

namespace conwav::rules {

QString channelsFolder(const QString& text)
{
    return text == choice::Mono ? folder::Mono : folder::Stereo;
}

QString sampleSizeFolder(const QString& text)
{
    return text == choice::Bits8 ? folder::Bits8 : folder::Bits16;
}

QString sampleRateFolder(const std::function<QString()>& readText)
{
    if (readText() == choice::Hz11025)
        return folder::Hz11025;
    if (readText() == choice::Hz22050)
        return folder::Hz22050;
    return folder::Hz44100;
}

QString qualityFolder(
    const QString& lecteur, const QString& monster, const QString& h16bit, const QString& herz)
{
    return lecteur + u'\\' + monster + h16bit + herz;
}

std::optional<QString> nomwav(const QString& entry)
{
    const qsizetype length = entry.size();
    if (length < 4)
        return std::nullopt;
    // Characters are counted in UTF-16 units, as the names are held; a first character outside
    // the basic plane is upper-cased whole, unless the last three units cut through it.
    const qsizetype keep = length - 3;
    qsizetype first = 1;
    char32_t c = entry.at(0).unicode();
    if (QChar::isHighSurrogate(c) && keep >= 2 && entry.at(1).isLowSurrogate()) {
        c = QChar::surrogateToUcs4(entry.at(0), entry.at(1));
        first = 2;
    }
    QString out;
    out.reserve(length);
    if (first == 2 || !QChar::isSurrogate(c)) {
        // The simple mapping keeps one character for one: "é" gives "É", "ß" stays "ß".
        const char32_t upper = QChar::toUpper(c);
        if (QChar::requiresSurrogates(upper)) {
            out += QChar(QChar::highSurrogate(upper));
            out += QChar(QChar::lowSurrogate(upper));
        } else {
            out += QChar(char16_t(upper));
        }
    } else {
        out += entry.at(0);
    }
    out += QStringView(entry).mid(first, keep - first);
    out += u"wav";
    return out;
}

float progressStep(float min, float max, float count)
{
    // No entries: no step (the division would not give a finite one either).
    if (count == 0)
        return 0;
    const double step = (double(max) - double(min)) / double(count);
    // Beyond this a float would overflow: the step cannot be stored, so the bar stays at Min.
    constexpr double kOverflow = 0x1.ffffffp127;
    if (!std::isfinite(step) || std::fabs(step) >= kOverflow)
        return 0;
    return float(step);
}

QString estimateUnits(float total)
{
    const double units = std::floor(double(total) / 1024000.0);
    return QString::number(units, 'f', 0);
}

} // namespace conwav::rules
