#include "app/form1.h"

#include "extraction/rules.h"

#include "platform/ui/listbox.h"
#include "platform/ui/mmcontrol.h"
#include "platform/ui/progressbar.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace conwav {

// Nothing here is guarded: "stop" and "close" never fail, even with nothing open. The mouse
// pointer is left as it is, so an hourglass that a playback showed stays after a reset.
void Form1::Command7_Click()
{
    MMControl1->setCommand(QStringLiteral("stop"));
    MMControl1->setCommand(QStringLiteral("close"));
    Command2->setEnabled(true);
    Command3->setEnabled(false);
    Command1->setEnabled(true);
    Command6->setEnabled(true);
    Command7->setEnabled(true);
    List1->Clear();
    Text1->setPlainText(QString());
    Combo1->setEditText(rules::choice::Mono);
    Combo2->setEditText(rules::choice::Bits8);
    Combo3->setEditText(rules::choice::Hz11025);
    Timer1->stop();
    ProgressBar1->setValue(ProgressBar1->Min());
}

} // namespace conwav
