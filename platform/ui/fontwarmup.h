#pragma once

#include <thread>

namespace conwav::ui {

// The font system reads its whole configuration (some forty XML files on a Debian desktop, and
// its font caches) the first time any text is measured: several milliseconds in which the
// window waits. Made before the toolkit starts, a FontWarmUp has it read on a thread of its own
// while the toolkit and the platform start on the main one:
//
//   ui::FontWarmUp fonts;       // before QApplication
//   QApplication app(argc, argv);
//   ...
//   fonts.wait();               // before the first widget with text
//
// Two readings at once are safe but wasted, and the font system drops one without freeing all of
// it: wait() before the toolkit first resolves a font, or ends.
class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Returns once the configuration has been read.
    void wait();

private:
    std::thread m_thread;
};

} // namespace conwav::ui
