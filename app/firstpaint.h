#pragma once

// The start-up benchmark's mark, shared by the program and the plain windows it is measured
// against, so that each pays the same for it: installed as the window's event filter, it prints
// "shown" once the window has first been painted and flushed, then "peak N" (the peak resident
// memory then, in kB, from the kernel's own count; -1 unknown), and ends the program.
// Header only: the plain windows link nothing of the program.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdio>

namespace conwav {

class FirstPaintMark : public QObject {
public:
    using QObject::QObject;

    static long peakResidentKiB()
    {
        long kib = -1;
        if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                    break;
            std::fclose(f);
        }
        return kib;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Queued: it runs once the whole window has been painted and flushed.
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    std::fputs("shown\n", stdout);
                    std::fflush(stdout);
                    // Read once the window is shown, before anything of the program's end.
                    std::printf("peak %ld\n", peakResidentKiB());
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace conwav
