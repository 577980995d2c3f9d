#pragma once

// The settings of the user's drives, $XDG_CONFIG_HOME/conwav/drives.conf (else
// ~/.config/conwav/drives.conf): one [drive] section per drive, keyed by what the drive says it
// is, spelled as the drive reports it (cd-info, or the "conwav.disc" log, shows it):
//
//   # The drive of the office machine.
//   [drive]
//   vendor = HL-DT-ST
//   model = DVDRAM GH24NSD1
//   revision = LG00      # optional: without it, every revision of the model
//   offset = +6          # samples; the drive's read offset, from AccurateRip's list of drives
//
// Vendor and model are compared exactly, spaces at the ends aside; the first section that fits
// wins, one naming the revision before one that does not. Lines that make no sense are skipped,
// each named by its number in a warning of the "conwav.disc" log; a refused offset leaves the
// drive at offset 0.

#include "platform/disc/cddrive.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace conwav::disc {

// The read offsets this program accepts, in samples: wider than any drive known (about −1164 to
// +1776), narrower than a second.
constexpr int kMaxReadOffset = 5 * 588 * 2;

struct DriveSetting {
    DriveIdentity drive; // an empty revision fits any revision
    std::optional<int> offset;
};

std::vector<DriveSetting> parseDriveSettings(const QByteArray& text);
// The offset set for this drive, if any.
std::optional<int> offsetFor(const std::vector<DriveSetting>& settings, const DriveIdentity& drive);
// "+6", "-1164", "0": a read offset as written by a user; nullopt when it is not one.
std::optional<int> parseReadOffset(QByteArrayView text);

// The file's settings; none when it is missing or unreadable. At most 1 MiB is read.
std::vector<DriveSetting> readDriveSettings(const QByteArray& path);
// $XDG_CONFIG_HOME/conwav/drives.conf, else ~/.config/conwav/drives.conf.
QByteArray driveSettingsPath();

} // namespace conwav::disc
