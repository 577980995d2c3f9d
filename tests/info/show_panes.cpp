// Starts the program's windows as a real run does, from wherever this file is placed, opens the
// Help window and prints what the instructions pane and the help pane show. Copied into the bin
// folder of an installed tree, it shows whether an installed program finds its documents.
#include "app/form1.h"
#include "app/startup.h"
#include "info/form3.h"
#include "platform/ui/richtextbox.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    conwav::Platform platform;
    if (const int status = conwav::makePlatform({ QApplication::applicationFilePath() }, platform);
        status != 0)
        return status;
    conwav::Form1 form(std::move(platform));
    form.show();
    form.Command5_Click();
    const QByteArray shown = "--- Mode opératoire\n" + form.RichTextBox1->toPlainText().toUtf8()
        + "\n--- Aide\n" + form.helpWindow()->RichTextBox1->toPlainText().toUtf8() + '\n';
    std::fwrite(shown.constData(), 1, size_t(shown.size()), stdout);
    return 0;
}
