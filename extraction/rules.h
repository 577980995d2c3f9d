#pragma once

#include "platform/disc/quality.h"

#include <QString>
#include <functional>
#include <optional>

namespace conwav::rules {

// The quality tree that a drive offers: three levels of folders, named as they stand on the drive
// (platform/disc/quality.h spells them), each followed by a backslash.
namespace folder {
inline QString of(const char16_t* name)
{
    return QString::fromUtf16(name) + u'\\';
}
inline const QString Mono = of(disc::kChannelFolders[0].name);
inline const QString Stereo = of(disc::kChannelFolders[1].name);
inline const QString Bits8 = of(disc::kBitFolders[0].name);
inline const QString Bits16 = of(disc::kBitFolders[1].name);
inline const QString Hz11025 = of(disc::kRateFolders[0].name);
inline const QString Hz22050 = of(disc::kRateFolders[1].name);
inline const QString Hz44100 = of(disc::kRateFolders[2].name);
} // namespace folder

// The combo boxes' texts, each box's first one its preset. Only Mono, Bits8, Hz11025 and
// Hz22050 pick a folder; any other text, whatever the box shows, picks the last folder of its
// level. Compared exactly: "mono" or "Stéréo" give "Stereo\".
namespace choice {
inline const QString Mono = QStringLiteral("Mono");
inline const QString Stereo = QStringLiteral("Stéréo");
inline const QString Bits8 = QStringLiteral("8 bits");
inline const QString Bits16 = QStringLiteral("16 bits");
inline const QString Hz11025 = QStringLiteral("11025 Hz");
inline const QString Hz22050 = QStringLiteral("22050 Hz");
inline const QString Hz44100 = QStringLiteral("44100 Hz");
} // namespace choice

QString channelsFolder(const QString& text);
QString sampleSizeFolder(const QString& text);
// The sample-rate box is read once, and a second time when its first text is not "11025 Hz".
QString sampleRateFolder(const std::function<QString()>& readText);
// "E:" with "Mono\", "8Bit\", "11025Hz\" gives "E:\Mono\8Bit\11025Hz\".
QString qualityFolder(
    const QString& lecteur, const QString& monster, const QString& h16bit, const QString& herz);

// The WAV file of a track entry: its first character upper-cased, its last three replaced by
// "wav" ("piste01.cda" gives "Piste01.wav"). An entry shorter than four characters has none.
std::optional<QString> nomwav(const QString& entry);

// The conversion's bar step, (max - min) / count formed in double and stored in single precision
// once; 0 where that cannot be done (no entries, a range too wide for a float).
float progressStep(float min, float max, float count);

// One advance of the bar: the sum formed in double, handed over in single precision.
inline float advanced(float value, float step)
{
    return float(double(value) + double(step));
}

// The estimate's running total: a float, each sum formed in double and stored rounded once.
inline float addLength(float total, qint64 length)
{
    return float(double(total) + double(length));
}

// The estimate in whole units of 1024000 bytes (1000 x 1024), rounded down, in plain digits.
QString estimateUnits(float total);

} // namespace conwav::rules
