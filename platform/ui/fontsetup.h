#pragma once

#include <thread>

namespace conwav::ui {

// Reads the font system's configuration (its rules and its cache of the installed faces, a
// quarter of the work before the window's first paint) on a thread of its own, so that it is
// done while the toolkit connects to the display, instead of at the window's first font.
//
//   ui::FontSetup fonts;         // before the application object
//   QApplication app(argc, argv);
//   fonts.wait();                // before the first font is asked for
//
// Without a thread to spare, nothing is read ahead and the toolkit reads it as it would.
// Reading the configuration twice at once is safe (the font system keeps whichever was read
// first), so a font asked for before wait() is only slower.
class FontSetup {
public:
    FontSetup() noexcept;
    ~FontSetup();
    FontSetup(const FontSetup&) = delete;
    FontSetup& operator=(const FontSetup&) = delete;

    // Returns once the configuration has been read.
    void wait() noexcept;

private:
    std::thread m_thread;
};

} // namespace conwav::ui
