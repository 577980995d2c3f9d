#include "app/form1.h"

#include "app/messages.h"
#include "platform/error.h"
#include "platform/files/filesystem.h"
#include "platform/ui/drivelistbox.h"
#include "platform/ui/filelistbox.h"
#include "platform/ui/listbox.h"

#include <QPlainTextEdit>

namespace conwav {

void Form1::Drive1_Change()
{
    setMousePointer(11);
    // Only the drive change's own message goes; a result of another action stays readable.
    if (Text1->toPlainText() == msg::PeripheriqueIndisponible)
        Text1->setPlainText(QString());
    // Set before the drive is tried: the quality folder names the chosen drive even when it
    // turns out to hold no disc.
    lecteur = Drive1->Drive();
    try {
        const int index = Drive1->ListIndex();
        File1->setPattern(names::TrackPattern);
        File1->setFileName(Drive1->List(index));
        if (!lecteur.isEmpty())
            Drive1->setRefusal(lecteur.at(0), QString());
        Drive1->showDrives();
    } catch (const PlatformError& e) {
        qCDebug(lcFiles) << "drive" << lecteur << e.reason();
        Text1->setPlainText(msg::PeripheriqueIndisponible);
        explainRefusal(lecteur, e.reason());
    }
    setMousePointer(0);
}

void Form1::File1_Click()
{
    File1->setPattern(names::TrackPattern);
    const int index = File1->ListIndex();
    // No current entry (an empty list): nothing to copy.
    if (index < 0)
        return;
    const QString entry = File1->List(index);
    List1->AddItem(entry);
    announce(entry + msg::AjouteeSelection);
}

void Form1::File1_DblClick()
{
    File1_Click();
}

void Form1::List1_Click()
{
    // No current entry, as after the removal of a double click's first click: nothing goes.
    const int index = List1->ListIndex();
    const QString entry = index >= 0 ? List1->List(index) : QString();
    List1->RemoveItem(index);
    if (index >= 0)
        announce(entry + msg::RetireeSelection);
}

void Form1::List1_DblClick()
{
    List1_Click();
}

} // namespace conwav
