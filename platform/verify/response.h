#pragma once

// Where the AccurateRip database's answer for a disc comes from, in this order:
//
//   1. a file beside the image, named as the database names it (dBAR-010-00164419-….bin);
//   2. the same name in $XDG_CACHE_HOME/conwav/accuraterip/ (else ~/.cache/conwav/accuraterip/);
//   3. the database itself over HTTP, only when the user allowed it: `--accuraterip`, or in
//      $XDG_CONFIG_HOME/conwav/accuraterip.conf (beside drives.conf)
//
//        network = yes                                      # off unless said
//        address = http://www.accuraterip.com/accuraterip/  # the database's address
//
//      The file is asked for at the address, then the last, second-last and third-last
//      hexadecimal digits of the first id as folders, then its name; it must come whole within
//      kFetchLimit and be at most kMaxAccurateRipBytes, else it counts as not found.
//
// Files are read as hostile input: regular files only (no FIFO, device or link), at most
// kMaxAccurateRipBytes. The answer is bytes for readAccurateRip(); a failure only means "not
// verified", with its reason. The network is used on a thread of its own, which the caller
// waits for: never call findResponse() on the window's thread.

#include "platform/disc/discids.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>

namespace conwav::verify {

constexpr std::chrono::milliseconds kFetchLimit { 5000 };

struct AccurateRipSettings {
    bool network = false;
    QUrl address = QUrl(QStringLiteral("http://www.accuraterip.com/accuraterip/"));

    // The lines of accuraterip.conf; anything else is skipped.
    static AccurateRipSettings parse(const QByteArray& text);
    // $XDG_CONFIG_HOME/conwav/accuraterip.conf; the defaults when missing or unreadable.
    static AccurateRipSettings user();
};

struct ResponseLookup {
    QByteArray besideFolder; // the image's folder; empty for a CD
    QByteArray cacheFolder; // empty: no cache
    AccurateRipSettings settings;
    std::chrono::milliseconds limit = kFetchLimit;

    // The user's: the cache in $XDG_CACHE_HOME, the settings of accuraterip.conf, the network
    // also when `allowNetwork` (--accuraterip).
    static ResponseLookup user(const QByteArray& imageFolder, bool allowNetwork);
};

struct Response {
    QByteArray bytes; // empty when none was found
    QString from; // where it came from: a path or an address
    QString failure; // why there is none, in French
};

Response findResponse(const disc::DiscIds& ids, const ResponseLookup& lookup);

// One HTTP GET, on a thread of its own, waited for; bounded by `limit` and kMaxAccurateRipBytes.
Response fetchHttp(const QUrl& url, std::chrono::milliseconds limit);

// $XDG_CACHE_HOME/conwav/accuraterip, else ~/.cache/conwav/accuraterip.
QByteArray accurateRipCachePath();

} // namespace conwav::verify
