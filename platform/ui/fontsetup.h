#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace conwav::ui {

// Reads the font system's configuration (its rules and its cache of the installed faces, a
// quarter of the work before the window's first paint) on a thread of its own, so that it is
// done while the toolkit connects to the display, instead of at the window's first font; then
// `after`, another reading the start needs that touches no toolkit object, on the same thread.
//
//   ui::FontSetup fonts([&] { mounts = files::readMachineMounts(); });   // before the application
//   QApplication app(argc, argv);
//   fonts.wait();                // before the first font is asked for, and before `mounts` is read
//
// Without a thread to spare, nothing is read ahead: the toolkit reads the configuration as it
// would, and wait() runs `after`. Reading the configuration twice at once is safe (the font
// system keeps whichever was read first), so a font asked for before wait() is only slower.
class FontSetup {
public:
    explicit FontSetup(std::function<void()> after = {}) noexcept;
    ~FontSetup();
    FontSetup(const FontSetup&) = delete;
    FontSetup& operator=(const FontSetup&) = delete;

    // Returns once the configuration has been read and `after` has run, throwing what `after`
    // threw (once).
    void wait();

private:
    std::function<void()> m_after; // still to run by wait(), when no thread took it
    std::exception_ptr m_failure; // what `after` threw on the thread
    std::thread m_thread;
};

} // namespace conwav::ui
