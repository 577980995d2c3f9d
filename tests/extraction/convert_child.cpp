// A whole start of the program, for the tests that run several at once: the window over the
// temporary folder TEMP_FOLDER, with the disc image IMAGE as E:. With a COUNT, it converts
// Piste01 to PisteCOUNT in mono, 8 bits, 11025 Hz and prints the status line's last text;
// ROUNDS times over in one selection (once by default); without, it only starts (and so cleans
// the output folder up) and ends.
//   convert_child TEMP_FOLDER IMAGE [COUNT [ROUNDS]]

#include "app/form1.h"
#include "app/platform.h"
#include "platform/files/filesystem.h"
#include "platform/files/termination.h"
#include "platform/ui/listbox.h"
#include "platform/volumes/machinevolume.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>

#include <cstdio>

using namespace conwav;

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: convert_child TEMP_FOLDER IMAGE [COUNT [ROUNDS]]\n");
        return 2;
    }
    QApplication app(argc, argv);
    files::installTerminationCleanup();
    files::DriveTable drives;
    drives.map(u'C', QByteArrayLiteral("/"));
    drives.map(u'E', QByteArray(argv[2]));
    Platform platform;
    platform.files
        = std::make_shared<files::FileSystem>(drives, QByteArray(argv[1]), volumes::machineVolume);
    platform.screenPixels = QSize(1920, 1080);
    platform.endProgram = [] {
    };
    Form1 form(std::move(platform));
    if (argc == 3)
        return 0;
    form.lecteur = QStringLiteral("E:");
    form.Combo1->setCurrentText(QStringLiteral("Mono"));
    form.Combo2->setCurrentText(QStringLiteral("8 bits"));
    form.Combo3->setCurrentText(QStringLiteral("11025 Hz"));
    const int count = QByteArray(argv[3]).toInt();
    const int rounds = argc == 5 ? QByteArray(argv[4]).toInt() : 1;
    for (int r = 0; r < rounds; ++r)
        for (int t = 1; t <= count; ++t)
            form.List1->AddItem(QStringLiteral("Piste%1.cda").arg(t, 2, 10, QLatin1Char('0')));
    form.Command6_Click();
    std::printf("%s\n", form.Text1->toPlainText().toUtf8().constData());
    return 0;
}
