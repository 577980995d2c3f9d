/*
 * Keeps the drives sorted by letter, and the mapped ones in a second list so that they outlive a
 * reread. The source makes a new list from the present one, and take() lays the mapped drives over
 * it. The probe's last answer decides whether rereadIfChanged() calls the source at all; without a
 * source, neither reread does anything.
 */
#include "platform/files/drivetable.h"

#include <algorithm>

namespace conwav::files {

DriveTable::DriveTable(std::vector<Drive> drives)
    : m_drives(std::move(drives))
{
    sort();
}

// The pointer leads into m_drives: do not keep it across map() or a reread.
const Drive* DriveTable::find(QChar letter) const
{
    const QChar upper = letter.toUpper();
    for (const Drive& d : m_drives) {
        if (d.letter == upper)
            return &d;
    }
    return nullptr;
}

void DriveTable::map(
    QChar letter, const QByteArray& root, const QString& label, std::optional<int> readOffset)
{
    const QChar upper = letter.toUpper();
    std::erase_if(m_drives, [&](const Drive& d) { return d.letter == upper; });
    Drive d;
    d.letter = upper;
    d.kind = upper == u'C' ? Drive::Kind::Root : Drive::Kind::Mapped;
    d.label = label;
    d.root = root;
    d.readOffset = readOffset;
    m_drives.push_back(d);
    sort();
    std::erase_if(m_mapped, [&](const Drive& m) { return m.letter == upper; });
    m_mapped.push_back(d);
}

// Returns a null QChar when every letter from `from` to Z is taken.
QChar DriveTable::freeLetter(QChar from) const
{
    for (char16_t letter = from.toUpper().unicode(); letter <= u'Z'; ++letter) {
        if (!find(QChar(letter)))
            return QChar(letter);
    }
    return QChar();
}

void DriveTable::take(std::vector<Drive> drives)
{
    m_drives = std::move(drives);
    for (const Drive& m : m_mapped) {
        std::erase_if(m_drives, [&](const Drive& d) { return d.letter == m.letter; });
        m_drives.push_back(m);
    }
    sort();
}

void DriveTable::setSource(Source source)
{
    m_source = std::move(source);
}

void DriveTable::reread()
{
    if (!m_source)
        return;
    // Looked at first: a change while the drives are read is seen by the next look.
    if (m_probe)
        m_probed = m_probe();
    take(m_source(m_drives));
}

void DriveTable::setProbe(Probe probe)
{
    m_probe = std::move(probe);
    if (m_probe)
        m_probed = m_probe();
}

// `seen` should date from when the drives were read: a change since then shows up at the next
// look.
void DriveTable::setProbe(Probe probe, QByteArray seen)
{
    m_probe = std::move(probe);
    m_probed = std::move(seen);
}

bool DriveTable::rereadIfChanged()
{
    if (!m_probe || !m_source)
        return false;
    QByteArray now = m_probe();
    if (now == m_probed)
        return false;
    m_probed = std::move(now);
    const std::vector<Drive> before = m_drives;
    take(m_source(m_drives));
    // A changed probe need not mean changed drives, so the lists themselves are compared.
    return m_drives != before;
}

void DriveTable::sort()
{
    std::stable_sort(m_drives.begin(), m_drives.end(),
        [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
}

QString DriveTable::entryText(const Drive& drive)
{
    QString text = QString(drive.letter.toLower()) + u':';
    if (!drive.label.isEmpty())
        text += QStringLiteral(" [") + drive.label + u']';
    return text;
}

// Undoes entryText(): "e: [album]" gives "E:"; text without a colon in second place comes back
// unchanged.
QString DriveTable::driveText(const QString& entry)
{
    if (entry.size() >= 2 && entry.at(1) == u':')
        return QString(entry.at(0).toUpper()) + u':';
    return entry;
}

} // namespace conwav::files
