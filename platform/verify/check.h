#pragma once

// A disc's copy checked: its table of contents, its ids, each track's checksums and what the
// AccurateRip database says of them, as `conwav --check` prints it and the disc's log keeps it.
//
//   DiscCheck check = startCheck(label, toc, readOffset);
//   check.tracks.push_back({ number, entryOf(toc, number), sums });   // each track read
//   verifyDisc(check, ResponseLookup::user(imageFolder, allowNetwork));
//   std::fputs(checkReport(check).toLocal8Bit(), stdout);
//   return checkStatus(check);       // 0 every track accurate, 1 one is not, 2 not checked
//
// The report is French, one fact a line, the same words for the same verdicts:
//
//   Disque : Liquid
//   Table des matières : 11 pistes, fin du disque au secteur 333651
//     piste  1 : secteur      0, 12617 secteurs (02:48.17)
//     piste 11 : secteur 281585, données
//   AccurateRip : dBAR-010-00164419-00b9f6e2-9e11600b
//   freedb : 9e11600b
//   MusicBrainz : 9AQWqQ0eCCwktwPPrIUIYkUw2Uo-
//   Décalage de lecture : +6
//   Base AccurateRip : /media/cd/dBAR-010-00164419-00b9f6e2-9e11600b.bin (2 pressages)
//   piste  1 : CRC32 1a2b3c4d, AccurateRip v1 0b1c2d3e, v2 4f5a6b7c : exacte (v2, confiance 12)
//   piste  2 : CRC32 …, AccurateRip v1 …, v2 … : absente de la base
//   piste  3 : CRC32 …, AccurateRip v1 …, v2 … : différente de la base
//   Résultat : 1 piste exacte sur 3.
//
// When no track matches, the read offsets that the database's offset-finding sums point to
// follow ("Le décalage de lecture +667 aurait concordé : 10 pistes, confiance 20."); when the
// answer is missing or refused, "Non vérifié : " and the reason.

#include "platform/disc/accuraterip.h"
#include "platform/verify/response.h"

#include <memory>
#include <optional>

namespace conwav::disc {
class DiscVolume;
}

namespace conwav::verify {

struct DiscCheck {
    QString label;
    disc::Toc toc;
    disc::DiscIds ids;
    int readOffset = 0;
    std::vector<disc::ReadTrack> tracks; // the tracks read, in disc order
    Response response;
    QString refused; // why the answer was refused; empty when it was read
    int pressings = 0;
    std::optional<disc::Verification> verification;
};

DiscCheck startCheck(const QString& label, const disc::Toc& toc, int readOffset);
// Finds the database's answer, reads it and compares the tracks read.
void verifyDisc(DiscCheck& check, const ResponseLookup& lookup);
QString checkReport(const DiscCheck& check);
int checkStatus(const DiscCheck& check);

// Which tracks checkVolume() reads when their audio has not passed yet.
enum class Missing {
    Read, // read them all, from the disc when they are not kept (--check)
    NotFromDisc, // read an image's (it costs nothing); of a CD, only the tracks that passed
};

// The check of a volume's disc, its tracks' checksums as they passed through the volume
// (ReadOptions::checksums), the missing ones read as `missing` says. Throws when a track
// cannot be read.
DiscCheck checkVolume(const disc::DiscVolume& volume, Missing missing);

// The database over the network after a conversion too: --accuraterip.
void allowNetworkAfterConversion(bool allowed);
// After a conversion from a disc, on a thread of its own: checks what was read (checkVolume()
// with Missing::NotFromDisc), finds the database's answer, and writes the report to the disc's
// log: beside its kept audio for a CD ("verification.txt"), standard error for an image.
// Nothing when no track of it has been read. The program waits for reports under way (at most
// the fetch's limit) as it ends.
void reportAfterConversion(std::shared_ptr<const disc::DiscVolume> volume);
// Waits for the reports under way; for tests, and the program's end.
void waitForReports();

} // namespace conwav::verify
