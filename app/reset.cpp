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

namespace {

// The box's list follows the text put back, so that Down moves on from it as a keyboard user
// expects, not from the entry chosen before the reset.
void resetCombo(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        combo->setCurrentIndex(index);
    combo->setEditText(text);
}

} // namespace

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
    resetCombo(Combo1, rules::choice::Mono);
    resetCombo(Combo2, rules::choice::Bits8);
    resetCombo(Combo3, rules::choice::Hz11025);
    Timer1->stop();
    ProgressBar1->setValue(ProgressBar1->Min());
}

} // namespace conwav
