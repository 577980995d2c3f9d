#include "app/form1.h"

#include "app/messages.h"
#include "platform/error.h"
#include "platform/sound/log.h"
#include "platform/ui/mmcontrol.h"
#include "platform/ui/progressbar.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <limits>

namespace conwav {

namespace {

// Runs one step of "&Ecouter": a step that fails is skipped and the next one runs.
template <typename Step> bool guarded(const char* what, Step step)
{
    try {
        step();
        return true;
    } catch (const PlatformError& e) {
        qCDebug(lcSound) << what << "failed:" << e.reason();
        return false;
    }
}

} // namespace

void Form1::Command3_Click()
{
    Command1->setEnabled(false);
    Command6->setEnabled(false);
    Text1->setPlainText(msg::Audition + cible);

    guarded("file name", [&] { MMControl1->setFileName(cible); });
    bool playing = guarded("open", [&] { MMControl1->setCommand(QStringLiteral("open")); });
    guarded("time format", [&] { MMControl1->setTimeFormat(0); });
    guarded("bar", [&] { ProgressBar1->setValue(ProgressBar1->Min()); });
    guarded("length", [&] {
        const double seconds = std::trunc(double(MMControl1->Length()) / 1000.0);
        // More whole seconds than dur can hold: the step fails and dur keeps its value.
        if (seconds > double(std::numeric_limits<std::int16_t>::max())
            || seconds < double(std::numeric_limits<std::int16_t>::min()))
            throw PlatformError(Reason::LengthOutOfRange);
        dur = std::int16_t(seconds);
    });
    // With nothing copied yet there is nothing to open: the first tick says so.
    if (cible.isEmpty()) {
        guarded("timer", [&] { Timer1->start(); });
        guarded("play", [&] { MMControl1->setCommand(QStringLiteral("play")); });
        return;
    }
    if (playing) {
        guarded("timer", [&] { Timer1->start(); });
        playing &= guarded("play", [&] { MMControl1->setCommand(QStringLiteral("play")); });
    }
    // A sound that cannot be played (no sound device, a file that cannot be decoded) ends at
    // once, saying so: a bar running in silence would pretend it plays.
    if (!playing) {
        endOfPlayback(ProgressBar1->Min());
        Text1->setPlainText(msg::ImpossibleDeJouer);
    }
}

void Form1::endOfPlayback(float barValue)
{
    Timer1->stop();
    MMControl1->setCommand(QStringLiteral("stop"));
    MMControl1->setCommand(QStringLiteral("close"));
    ProgressBar1->setValue(barValue);
    Command1->setEnabled(true);
    Command6->setEnabled(true);
    setMousePointer(0);
}

void Form1::Timer1_Timer()
{
    if (dur > 0) {
        setMousePointer(11);
        pas = float((double(ProgressBar1->Max()) - double(ProgressBar1->Min())) / double(dur));
        ProgressBar1->setValue(float(double(ProgressBar1->Value()) + double(pas)));
        // The bar stops one step short of its end and is then filled: the last step could
        // overshoot Max by a rounding error and be refused.
        if (ProgressBar1->Value() >= float(ProgressBar1->Max() - pas))
            endOfPlayback(ProgressBar1->Max());
    } else {
        Text1->setPlainText(msg::RienAEcouter);
        endOfPlayback(ProgressBar1->Max());
    }
}

} // namespace conwav
