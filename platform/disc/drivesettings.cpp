/*
 * Turns the text of drives.conf into a list of settings and picks from it the read offset of one
 * drive. readDriveSettings() reads the file under a size limit and hands the bytes to
 * parseDriveSettings(), which gives each offset's text to parseReadOffset(); offsetFor() then
 * searches the resulting list in file order. A line that makes no sense is logged and passed over,
 * never thrown for. No state outlives a call.
 */
#include "platform/disc/drivesettings.h"

#include "platform/disc/log.h"
#include "platform/floor/wholefile.h"

namespace conwav::disc {

namespace {

constexpr qint64 kMaxSettingsBytes = 1 << 20;

QString value(const QByteArray& text)
{
    return QString::fromUtf8(text).trimmed();
}

} // namespace

std::optional<int> parseReadOffset(QByteArrayView text)
{
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text = text.sliced(1);
    }
    // At most six digits, so n stays within 999999 and cannot overflow before the range test
    // below. Leading zeros count: "0000006" is refused. So is a lone sign, which leaves nothing
    // here.
    if (text.isEmpty() || text.size() > 6)
        return std::nullopt;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > kMaxReadOffset)
        return std::nullopt;
    return negative ? -n : n;
}

std::vector<DriveSetting> parseDriveSettings(const QByteArray& text)
{
    std::vector<DriveSetting> settings;
    // Points into the vector, whose elements may move when it grows; the statement that grows it
    // also sets this pointer anew.
    DriveSetting* current = nullptr;
    int number = 0;
    for (QByteArray line : text.split('\n')) {
        ++number;
        if (const qsizetype hash = line.indexOf('#'); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith('[')) {
            // Cleared before the name is looked at, so that lines under an unknown section are
            // ignored instead of changing the drive above.
            current = nullptr;
            if (line.compare("[drive]", Qt::CaseInsensitive) == 0)
                current = &settings.emplace_back();
            else
                qCWarning(lcDisc, "drives.conf, line %d: not a [drive] section: ignored", number);
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) {
            qCWarning(lcDisc, "drives.conf, line %d: not a setting (key = value): ignored", number);
            continue;
        }
        if (!current) {
            qCWarning(lcDisc, "drives.conf, line %d: outside a [drive] section: ignored", number);
            continue;
        }
        const QByteArray key = line.left(equals).trimmed().toLower();
        const QByteArray rest = line.mid(equals + 1);
        if (key == "vendor") {
            current->drive.vendor = value(rest);
        } else if (key == "model") {
            current->drive.model = value(rest);
        } else if (key == "revision") {
            current->drive.revision = value(rest);
        } else if (key == "offset") {
            // Replaces the section's earlier offset even when this one is refused: "offset = 6"
            // followed by "offset = x" leaves none.
            current->offset = parseReadOffset(rest);
            if (!current->offset)
                qCWarning(lcDisc,
                    "drives.conf, line %d: not a read offset (a whole number of samples from "
                    "-%d to +%d): the drive reads with offset 0",
                    number, kMaxReadOffset, kMaxReadOffset);
        } else {
            qCWarning(lcDisc, "drives.conf, line %d: unknown setting: ignored", number);
        }
    }
    // A section that names no model fits nothing.
    std::erase_if(settings, [](const DriveSetting& s) { return s.drive.model.isEmpty(); });
    return settings;
}

std::optional<int> offsetFor(const std::vector<DriveSetting>& settings, const DriveIdentity& drive)
{
    const DriveSetting* anyRevision = nullptr;
    for (const DriveSetting& s : settings) {
        // A section without an offset is passed over, so a later one for the same drive can still
        // give it.
        if (!s.offset || s.drive.vendor != drive.vendor.trimmed()
            || s.drive.model != drive.model.trimmed())
            continue;
        // An equal revision ends the search wherever it stands; a section naming none is only
        // remembered, in case no equal one follows.
        if (s.drive.revision == drive.revision.trimmed())
            return s.offset;
        if (s.drive.revision.isEmpty() && !anyRevision)
            anyRevision = &s;
    }
    return anyRevision ? anyRevision->offset : std::nullopt;
}

std::vector<DriveSetting> readDriveSettings(const QByteArray& path)
{
    const WholeFile whole = readWholeFile(path, kMaxSettingsBytes);
    if (whole.failure == FileFailure::NotRegular || whole.failure == FileFailure::TooLarge)
        qCDebug(lcDisc, "%s: not a settings file, or too large", path.constData());
    return parseDriveSettings(whole.bytes);
}

QByteArray driveSettingsPath()
{
    QByteArray base = qgetenv("XDG_CONFIG_HOME");
    if (base.isEmpty() || !base.startsWith('/'))
        base = qgetenv("HOME") + "/.config";
    return base + "/conwav/drives.conf";
}

} // namespace conwav::disc
