#include "platform/ui/drivelistbox.h"

#include "platform/files/filesystem.h"

#include <QFile>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>

namespace conwav::ui {

namespace {

// Often enough that a drive shows within two seconds of arriving.
constexpr int kWatchMs = 1000;

} // namespace

DriveListBox::DriveListBox(files::FileSystem* files, QWidget* parent)
    : QComboBox(parent)
    , m_files(files)
{
    // The table comes freshly read from the machine: reading it again here would only repeat
    // the mount table, the drives and the user's name before the window can show.
    showDrives();
    const int root = findText(QStringLiteral("c:"), Qt::MatchStartsWith);
    setCurrentIndex(root >= 0 ? root : 0);
    connect(this, &QComboBox::activated, this, [this](int) {
        setNote(QString());
        emit Change();
    });
    connect(this, &QComboBox::currentIndexChanged, this, &DriveListBox::describeChosen);
    auto* watch = new QTimer(this);
    watch->setInterval(kWatchMs);
    connect(watch, &QTimer::timeout, this, &DriveListBox::watchDrives);
    watch->start();
}

QString DriveListBox::Drive() const
{
    return files::DriveTable::driveText(currentText());
}

void DriveListBox::showPopup()
{
    refresh();
    QComboBox::showPopup();
}

void DriveListBox::refresh()
{
    if (m_files)
        m_files->drives().reread();
    showDrives();
}

// The box shows a label too long for it cut with "…" before its "]"; the entries themselves keep
// their whole text.
void DriveListBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const int room
        = style()
              ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
              .width()
        - 2;
    option.currentText = fitted(option.currentText, fontMetrics(), room);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

QString DriveListBox::fitted(const QString& entry, const QFontMetrics& metrics, int room)
{
    if (metrics.horizontalAdvance(entry) <= room)
        return entry;
    const qsizetype open = entry.indexOf(QStringLiteral(" ["));
    if (open < 0 || !entry.endsWith(u']'))
        return metrics.elidedText(entry, Qt::ElideRight, room);
    const QString head = entry.left(open + 2);
    const QString label = entry.mid(open + 2, entry.size() - open - 3);
    const int left = std::max(0, room - metrics.horizontalAdvance(head + u']'));
    return head + metrics.elidedText(label, Qt::ElideRight, left) + u']';
}

void DriveListBox::watchDrives()
{
    if (m_files && m_files->drives().rereadIfChanged())
        showDrives();
}

void DriveListBox::setRefusal(QChar letter, const QString& reason)
{
    if (reason.isEmpty())
        m_refusals.remove(letter.toUpper());
    else
        m_refusals.insert(letter.toUpper(), reason);
    showDrives();
}

void DriveListBox::setNote(const QString& note)
{
    m_note = note;
    describeChosen();
}

void DriveListBox::describeChosen()
{
    QString tip = itemData(currentIndex(), Qt::ToolTipRole).toString();
    if (!m_note.isEmpty())
        tip = tip.isEmpty() ? m_note : tip + u'\n' + m_note;
    setToolTip(tip);
    // Without a note, the description is the chosen entry's own, which follows the choice.
    setAccessibleDescription(m_note.isEmpty() ? QString() : tip);
}

void DriveListBox::showDrives()
{
    const QString chosen = currentText();
    const QChar chosenLetter = chosen.isEmpty() ? QChar() : chosen.at(0);
    QStringList entries;
    QStringList descriptions;
    if (m_files) {
        for (files::Drive d : m_files->drives().drives()) {
            if (const QString title = m_files->discTitle(d.letter); !title.isEmpty())
                d.label = title;
            const QString full = files::DriveTable::entryText(d);
            entries.append(full);
            const QByteArray& source = d.root.isEmpty() ? d.device : d.root;
            QString description = source.isEmpty()
                ? full
                : full + QStringLiteral(" — ") + QFile::decodeName(source);
            if (const QString reason = m_refusals.value(d.letter); !reason.isEmpty())
                description += u'\n' + reason;
            descriptions.append(description);
        }
    }
    // A drive that has gone stays chosen, and listed, until the user chooses another one.
    int chosenIndex = -1;
    for (int i = 0; i < entries.size() && !chosen.isEmpty(); ++i) {
        if (entries.at(i).at(0) == chosenLetter)
            chosenIndex = i;
    }
    if (!chosen.isEmpty() && chosenIndex < 0) {
        chosenIndex = 0;
        while (chosenIndex < entries.size() && entries.at(chosenIndex).at(0) < chosenLetter)
            ++chosenIndex;
        entries.insert(chosenIndex, chosen);
        descriptions.insert(chosenIndex, itemData(currentIndex(), Qt::ToolTipRole).toString());
    }
    QStringList shown;
    QStringList shownDescriptions;
    for (int i = 0; i < count(); ++i) {
        shown.append(itemText(i));
        shownDescriptions.append(itemData(i, Qt::ToolTipRole).toString());
    }
    if (shown == entries && shownDescriptions == descriptions)
        return;
    const QSignalBlocker block(this);
    clear();
    addItems(entries);
    for (int i = 0; i < count(); ++i) {
        setItemData(i, descriptions.at(i), Qt::ToolTipRole);
        setItemData(i, descriptions.at(i), Qt::AccessibleDescriptionRole);
    }
    setCurrentIndex(chosenIndex);
    describeChosen();
}

} // namespace conwav::ui
