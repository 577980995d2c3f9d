#include "platform/verify/check.h"

#include "platform/disc/cd.h"
#include "platform/disc/discvolume.h"
#include "platform/disc/log.h"
#include "platform/error.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace conwav::verify {

namespace {

QString hex8(quint32 n)
{
    return QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0'));
}

QString signedOffset(int offset)
{
    return offset > 0 ? QStringLiteral("+%1").arg(offset) : QString::number(offset);
}

QString duration(int sectors)
{
    const disc::Msf t = disc::toMsf(sectors);
    return QStringLiteral("%1:%2.%3")
        .arg(t.minute, 2, 10, QLatin1Char('0'))
        .arg(t.second, 2, 10, QLatin1Char('0'))
        .arg(t.frame, 2, 10, QLatin1Char('0'));
}

QString trackCount(int n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n <= 1 ? one : many));
}

QString verdictText(const disc::TrackVerdict& v)
{
    switch (v.verdict) {
    case disc::TrackVerdict::Accurate:
        return QStringLiteral("exacte (v%1, confiance %2)").arg(v.version).arg(v.confidence);
    case disc::TrackVerdict::NotInDatabase:
        return QStringLiteral("absente de la base");
    case disc::TrackVerdict::NotMatching:
        break;
    }
    return QStringLiteral("différente de la base");
}

// Sums a track's audio as readAudio() gives it.
class SummingSink final : public disc::AudioSink {
public:
    explicit SummingSink(const disc::TrackSummer& summer)
        : m_fresh(summer)
        , m_summer(summer)
    {
    }
    void begin() override { m_summer = m_fresh; }
    void take(const int16_t* samples, int sectors) override
    {
        m_summer.push(samples, qint64(sectors) * disc::kFramesPerSector);
    }
    disc::TrackChecksums result() const { return m_summer.result(); }

private:
    const disc::TrackSummer m_fresh;
    disc::TrackSummer m_summer;
};

std::atomic<bool> networkAfterConversion { false };

// The report threads under way, joined at the program's end; those that have ended are joined
// as the next one starts.
struct Reports {
    struct Report {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex lock;
    std::vector<Report> threads;
    ~Reports() { join(); }
    void join()
    {
        std::vector<Report> running;
        {
            const std::lock_guard guard(lock);
            running.swap(threads);
        }
        for (Report& r : running)
            r.thread.join();
    }
    // With `lock` held.
    void joinEnded()
    {
        for (auto r = threads.begin(); r != threads.end();) {
            if (*r->ended) {
                r->thread.join();
                r = threads.erase(r);
            } else {
                ++r;
            }
        }
    }
};

Reports& reports()
{
    static Reports r;
    return r;
}

} // namespace

DiscCheck checkVolume(const disc::DiscVolume& volume, Missing missing)
{
    const disc::Toc& toc = volume.toc();
    DiscCheck check = startCheck(volume.label(), toc, volume.readOffset());
    for (const disc::TocTrack& t : toc.tracks) {
        if (!t.audio || t.sectors <= 0)
            continue;
        std::optional<disc::TrackChecksums> sums = volume.checksums(t.number);
        // A drive's volume is the window thread's alone, and a kept track found damaged would be
        // read from the disc: after a conversion, a CD's tracks are those that passed.
        const bool readable = missing == Missing::Read || !volume.isDrive();
        if (!sums && readable) {
            const auto track = std::find_if(volume.tracks().begin(), volume.tracks().end(),
                [&t](const disc::Track& v) { return v.number == t.number; });
            if (track == volume.tracks().end())
                continue;
            SummingSink sink(disc::trackSummer(toc, t));
            volume.readAudio(*track, sink);
            sums = sink.result();
        }
        if (sums)
            check.tracks.push_back({ t.number, disc::entryOf(toc, t.number), *sums });
    }
    return check;
}

void allowNetworkAfterConversion(bool allowed)
{
    networkAfterConversion = allowed;
}

void reportAfterConversion(std::shared_ptr<const disc::DiscVolume> volume)
{
    if (!volume)
        return;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto work = [volume, ended] {
        const auto last = qScopeGuard([&ended] { *ended = true; });
        try {
            DiscCheck check = checkVolume(*volume, Missing::NotFromDisc);
            if (check.tracks.empty())
                return;
            const QByteArray image = volume->imagePath();
            const QByteArray folder = image.isEmpty()
                ? QByteArray()
                : QFile::encodeName(QFileInfo(QFile::decodeName(image)).absolutePath());
            verifyDisc(check, ResponseLookup::user(folder, networkAfterConversion));
            const QByteArray text = checkReport(check).toUtf8();
            if (!volume->isDrive() || volume->writeKeptNote("verification.txt", text).isEmpty()) {
                std::fputs(text.constData(), stderr);
                std::fflush(stderr);
            }
        } catch (const PlatformError& e) {
            qCInfo(lcDisc, "no verification: %s", qUtf8Printable(e.reason()));
        }
    };
    try {
        const std::lock_guard guard(reports().lock);
        reports().joinEnded();
        reports().threads.push_back({ std::thread(std::move(work)), ended });
    } catch (const std::system_error&) {
        // No thread to spare: no report this time.
    }
}

void waitForReports()
{
    reports().join();
}

DiscCheck startCheck(const QString& label, const disc::Toc& toc, int readOffset)
{
    DiscCheck check;
    check.label = label;
    check.toc = toc;
    check.ids = disc::discIds(toc);
    check.readOffset = readOffset;
    return check;
}

void verifyDisc(DiscCheck& check, const ResponseLookup& lookup)
{
    check.response = findResponse(check.ids, lookup);
    if (check.response.bytes.isEmpty())
        return;
    try {
        const std::vector<disc::ArPressing> pressings
            = disc::readAccurateRip(check.response.bytes, check.ids);
        check.pressings = int(pressings.size());
        check.verification = disc::verifyTracks(pressings, check.tracks, check.readOffset);
    } catch (const PlatformError& e) {
        check.refused = e.reason();
    }
}

QString checkReport(const DiscCheck& check)
{
    QString r;
    const auto line = [&r](const QString& text) {
        r += text + u'\n';
    };
    line(QStringLiteral("Disque : %1").arg(check.label));
    line(QStringLiteral("Table des matières : %1, fin du disque au secteur %2")
             .arg(trackCount(int(check.toc.tracks.size()), "piste", "pistes"))
             .arg(check.toc.leadOut));
    for (const disc::TocTrack& t : check.toc.tracks) {
        const QString where
            = QStringLiteral("  piste %1 : secteur %2, ").arg(t.number, 2).arg(t.start, 6);
        line(where
            + (t.audio ? QStringLiteral("%1 secteurs (%2)").arg(t.sectors).arg(duration(t.sectors))
                       : QStringLiteral("données")));
    }
    line(QStringLiteral("AccurateRip : %1").arg(check.ids.accurateRip()));
    line(QStringLiteral("freedb : %1").arg(hex8(check.ids.freedb)));
    line(QStringLiteral("MusicBrainz : %1").arg(check.ids.musicBrainz));
    line(QStringLiteral("Décalage de lecture : %1").arg(signedOffset(check.readOffset)));
    if (check.verification)
        line(QStringLiteral("Base AccurateRip : %1 (%2)")
                 .arg(check.response.from)
                 .arg(trackCount(check.pressings, "pressage", "pressages")));

    for (size_t i = 0; i < check.tracks.size(); ++i) {
        const disc::ReadTrack& t = check.tracks[i];
        QString text = QStringLiteral("piste %1 : CRC32 %2, AccurateRip v1 %3, v2 %4")
                           .arg(t.number, 2)
                           .arg(hex8(t.sums.crc32), hex8(t.sums.v1), hex8(t.sums.v2));
        if (check.verification && i < check.verification->tracks.size())
            text += QStringLiteral(" : ") + verdictText(check.verification->tracks[i]);
        line(text);
    }

    if (!check.verification) {
        const QString why = check.refused.isEmpty() ? check.response.failure : check.refused;
        const QString from = check.response.from.isEmpty()
            ? QString()
            : QStringLiteral(" (%1)").arg(check.response.from);
        line(QStringLiteral("Non vérifié : %1%2.").arg(why, from));
        return r;
    }
    const disc::Verification& v = *check.verification;
    int accurate = 0;
    for (const disc::TrackVerdict& t : v.tracks)
        accurate += t.verdict == disc::TrackVerdict::Accurate;
    line(QStringLiteral("Résultat : %1 sur %2.")
             .arg(trackCount(accurate, "piste exacte", "pistes exactes"))
             .arg(v.tracks.size()));
    if (accurate == 0 && v.offsets.empty())
        line(QStringLiteral("Aucun autre décalage de lecture ne concorde non plus : ce pressage "
                            "n'est pas dans la base, ou la copie a des erreurs."));
    for (const disc::OffsetCandidate& c : v.offsets)
        line(QStringLiteral("Le décalage de lecture %1 aurait concordé : %2, confiance %3 "
                            "(--drive X:=…,offset=%1).")
                 .arg(signedOffset(c.offset))
                 .arg(trackCount(c.tracks, "piste", "pistes"))
                 .arg(c.confidence));
    return r;
}

int checkStatus(const DiscCheck& check)
{
    if (!check.verification || check.verification->tracks.empty())
        return 2;
    return check.verification->allAccurate() ? 0 : 1;
}

} // namespace conwav::verify
