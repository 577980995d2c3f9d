#include "app/form1.h"

#include "app/messages.h"
#include "extraction/rules.h"
#include "platform/cores.h"
#include "platform/error.h"
#include "platform/files/filesystem.h"
#include "platform/ui/listbox.h"
#include "platform/ui/plaintext.h"
#include "platform/ui/progressbar.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace conwav {

namespace {

constexpr int kHourglass = 11;
constexpr int kDefaultPointer = 0;

// Each track pauses before its copy: a plain count from 1 to 10000 whose only effect is the time
// it takes, so the counter is volatile and the count is really done.
void pause()
{
    volatile int i = 1;
    while (i <= 10000) {
        const int next = i + 1;
        i = next;
    }
}

files::FileSystem& fileSystem(const Platform& platform)
{
    if (!platform.files)
        throw PlatformError(Reason::NoFileSystem);
    return *platform.files;
}

// The entries of a disc image, and those of a CD whose audio is kept, are converted ahead of
// their turn in worker threads, each into its own pending file, while the handler goes through the
// selection in order and commits each in its turn: texts, bar, cible and files are as if each were
// copied then. Plain files and tracks read from a drive are copied in their turn, as before.
//
// Work made ahead never takes the room of the copy whose turn it is: once a copy made ahead
// fails (a folder out of room fails them all at once), the copies ahead of the current entry
// are dropped with their pending files, nothing more is started, and each entry from there on
// is copied in its turn, as if there had never been workers: of a folder with room for k files,
// the first k of the selection are copied.
class AheadCopies {
public:
    AheadCopies(const Platform& platform, const QString& folder, const ui::ListBox* list, int count)
        : m_platform(platform)
        , m_folder(folder)
        , m_list(list)
        , m_count(count)
        , m_workers(std::clamp(usableCores(), 1, kMostWorkers))
        , m_copies(size_t(count))
    {
    }

    // Copies entry `index`, named `name`, to the output folder, made ahead or now.
    void copy(int index, const QString& name)
    {
        const QString output = names::OutputPrefix + name;
        const auto made = take(index);
        if (made && made->commit())
            return;
        if (made && made->failed())
            stop(index);
        try {
            fileSystem(m_platform).copyFile(m_folder + name, output);
        } catch (const PlatformError&) {
            // The copies waiting ahead may hold the room that this one lacked.
            if (!stop(index))
                throw;
            fileSystem(m_platform).copyFile(m_folder + name, output);
        }
    }

private:
    // The copy of entry `index` made ahead, or nullptr when it is to be copied now. Starts the
    // copies of the entries that follow it.
    std::unique_ptr<files::FileSystem::AheadCopy> take(int index)
    {
        for (int i = index; i < m_next && !m_stopped; ++i) {
            if (m_copies[size_t(i)] && m_copies[size_t(i)]->failed())
                stop(index);
        }
        for (const int end = std::min(m_count, index + kAhead * m_workers.count() + 1);
             !m_stopped && m_next < end; ++m_next) {
            const std::optional<QString> name = rules::nomwav(m_list->List(m_next));
            if (name && m_platform.files)
                m_copies[size_t(m_next)] = m_platform.files->startCopy(
                    m_folder + *name, names::OutputPrefix + *name, &m_workers);
        }
        return std::move(m_copies[size_t(index)]);
    }

    // No more work ahead: the copies of the entries after `index` go, with their pending files.
    // True when there were any.
    bool stop(int index)
    {
        m_stopped = true;
        bool dropped = false;
        for (int i = index + 1; i < m_next; ++i) {
            dropped = dropped || m_copies[size_t(i)];
            m_copies[size_t(i)].reset();
        }
        return dropped;
    }

    // As many workers as the cores the program may use (its affinity mask), within 64 MiB: a
    // conversion holds about 2 MiB, and no more than the workers are under way at once.
    static constexpr int kMostWorkers = 32;
    // Copies queued ahead of the current entry, per worker: a worker that is done takes the next
    // at once, while this thread waits for an entry still under way or is itself kept from its
    // core. Each queued copy holds its open source and pending file, no audio.
    static constexpr int kAhead = 2;

    const Platform& m_platform;
    const QString m_folder;
    const ui::ListBox* m_list;
    const int m_count;
    int m_next = 0;
    bool m_stopped = false;
    files::FileSystem::Workers m_workers; // before the copies: it outlives them
    std::vector<std::unique_ptr<files::FileSystem::AheadCopy>> m_copies;
};

} // namespace

void Form1::qualite()
{
    monster = rules::channelsFolder(Combo1->currentText());
    H16bit = rules::sampleSizeFolder(Combo2->currentText());
    Herz = rules::sampleRateFolder([this] { return Combo3->currentText(); });
    sourc = rules::qualityFolder(lecteur, monster, H16bit, Herz);
}

void Form1::Command1_Click()
{
    BusyScope busy(*this);
    Command2->setEnabled(false);
    Command3->setEnabled(false);
    qualite();
    if (List1->ListCount() == 0) {
        ui::setPlainText(Text1, msg::SelectionnezPistes);
        setMousePointer(kDefaultPointer);
        return;
    }
    ui::setPlainText(Text1, msg::EvaluationEnCours);
    setMousePointer(kHourglass);
    busy.keepPainted();

    const QStringList entries = List1->entries();
    if (!entries.isSharedWith(m_estimatedEntries)) {
        m_estimatedNames.clear();
        m_estimatedNames.reserve(size_t(entries.size()));
        for (const QString& entry : entries)
            m_estimatedNames.push_back(rules::nomwav(entry));
        m_estimatedEntries = entries;
    }

    // A file that cannot be measured ends the estimate: a total without it would mislead. The
    // quality folder is found once for all the tracks.
    float total = 0;
    std::optional<files::FileSystem::Folder> folder;
    for (size_t index = 0; index < m_estimatedNames.size(); ++index) {
        const std::optional<QString>& name = m_estimatedNames[index];
        qint64 length = 0;
        try {
            if (!name)
                throw PlatformError(Reason::NoWavName, { entries.at(qsizetype(index)) });
            if (!folder)
                folder.emplace(fileSystem(m_platform).folder(sourc));
            length = folder->fileLength(*name);
        } catch (const PlatformError& e) {
            qCDebug(lcFiles) << "estimate:" << e.reason();
            ui::setPlainText(
                Text1, msg::ErreurLecture + name.value_or(entries.at(qsizetype(index))));
            setMousePointer(kDefaultPointer);
            return;
        }
        total = rules::addLength(total, length);
    }
    ui::setPlainText(Text1, msg::TailleAvant + rules::estimateUnits(total) + msg::TailleApres);
    setMousePointer(kDefaultPointer);
}

void Form1::Command6_Click()
{
    BusyScope busy(*this);
    ui::setPlainText(Text1, msg::ConversionDebut);
    busy.keepPainted();
    Command1->setEnabled(false);
    Command6->setEnabled(false);
    Command7->setEnabled(false);
    qualite();
    if (List1->ListCount() == 0) {
        ui::setPlainText(Text1, msg::SelectionnezPistes);
        setMousePointer(kDefaultPointer);
        Command7->setEnabled(true);
        Command3->setEnabled(true);
        return;
    }

    const float step
        = rules::progressStep(ProgressBar1->Min(), ProgressBar1->Max(), float(List1->ListCount()));
    ProgressBar1->setValue(ProgressBar1->Min());
    setMousePointer(kHourglass);
    busy.keepPainted();

    // The failures are counted so that the end says how many files are missing; cible only ever
    // names a file that this run wrote, so that "&Ecouter" never plays a leftover of another run.
    int notCopied = 0;
    const int count = List1->ListCount();
    AheadCopies ahead(m_platform, sourc, List1, count);
    for (int index = 0; index < count; ++index) {
        const QString entry = List1->List(index);
        ui::setPlainText(Text1, msg::ConversionPiste + entry);
        busy.keepPainted();
        pause();
        const std::optional<QString> name = rules::nomwav(entry);
        if (name) {
            try {
                ahead.copy(index, *name);
                cible = names::OutputPrefix + *name;
            } catch (const PlatformError& e) {
                qCDebug(lcFiles) << "conversion:" << e.reason();
                ui::setPlainText(Text1, msg::ErreurLecture + *name);
                ++notCopied;
            }
        } else {
            // An entry too short to name a WAV file fails like a missing one.
            ui::setPlainText(Text1, msg::ErreurLecture + entry);
            ++notCopied;
        }
        // The bar stops one step short of the end when the rounded steps overshoot Max at the
        // last entry: the bar refuses the value and keeps the one before, without a word.
        try {
            ProgressBar1->setValue(rules::advanced(ProgressBar1->Value(), step));
        } catch (const PlatformError&) {
        }
        busy.keepPainted();
    }
    // The checksums of what was read from a disc, and their verification, go to its log, on a
    // thread of their own: nothing the window shows changes.
    fileSystem(m_platform).conversionEnded(sourc);

    setMousePointer(kDefaultPointer);
    Command7->setEnabled(true);
    Command3->setEnabled(true);
    ui::setPlainText(Text1, msg::conversionTerminee(notCopied) + names::OutputFolder);
}

} // namespace conwav
