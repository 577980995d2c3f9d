/*
 * Finds the database's answer for a disc and reads the settings that govern the search.
 * findResponse() tries the image's folder, then the cache, and turns to fetchHttp() only when
 * neither holds the file and the settings allow the network. Local files, accuraterip.conf
 * included, go through readSmallFile(), which bounds their size and refuses links. Failures travel
 * as text in Response::failure, with the bytes cleared, so a caller tests that field and needs no
 * exception handling for a missing answer or module.
 */
#include "platform/verify/response.h"

#include "platform/disc/accuraterip.h"
#include "platform/disc/log.h"
#include "platform/error.h"
#include "platform/floor/reasons.h"
#include "platform/floor/wholefile.h"
#include "platform/sound/module.h"
#include "platform/verify/networkmodule.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace conwav::verify {

namespace {

bool yes(const QByteArray& v)
{
    const QByteArray t = v.trimmed().toLower();
    return t == "yes" || t == "oui" || t == "true" || t == "1" || t == "on";
}

// A whole regular file of at most kMaxAccurateRipBytes; empty with the reason otherwise.
QByteArray readSmallFile(const QByteArray& path, QString& failure)
{
    WholeFile whole = readWholeFile(path, disc::kMaxAccurateRipBytes, Links::Refuse);
    switch (whole.failure) {
    case FileFailure::None:
        // An empty file is read without error but holds no answer, so it gets a reason too.
        if (whole.bytes.isEmpty())
            failure = reasonText(Reason::FileEmpty);
        break;
    case FileFailure::NotRegular:
        failure = reasonText(Reason::NotARegularFileHere);
        break;
    case FileFailure::TooLarge:
        failure = reasonText(Reason::OverBytes, { QString::number(disc::kMaxAccurateRipBytes) });
        break;
    case FileFailure::CannotOpen:
    case FileFailure::CannotRead:
        failure = systemReasonText(whole.error);
        break;
    }
    return std::move(whole.bytes);
}

bool exists(const QByteArray& path)
{
    struct stat st;
    // lstat() does not follow links, so even a dangling link counts as present: readSmallFile()
    // then refuses it with a reason, instead of the search passing over it.
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace

AccurateRipSettings AccurateRipSettings::parse(const QByteArray& text)
{
    AccurateRipSettings s;
    for (QByteArray line : text.split('\n')) {
        // The comment is cut before the key is sought: "Network = Yes # home" leaves "Network =
        // Yes", which gives the key "network" and turns the network on. A '#' inside an address
        // cuts it as well.
        if (const qsizetype hash = line.indexOf('#'); hash >= 0)
            line.truncate(hash);
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed().toLower();
        // Split at the first '=' only, so an address may hold others.
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "network") {
            s.network = yes(value);
        } else if (key == "address") {
            QUrl url(QString::fromUtf8(value), QUrl::StrictMode);
            // An address that fails these tests leaves the previous one, at first the default; of
            // several good ones, the last wins.
            if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https")
                && !url.host().isEmpty())
                s.address = url;
        }
    }
    return s;
}

AccurateRipSettings AccurateRipSettings::user()
{
    QByteArray base = qgetenv("XDG_CONFIG_HOME");
    // A relative path is ignored like an unset one, so the result does not depend on the working
    // directory.
    if (base.isEmpty() || !base.startsWith('/'))
        base = qgetenv("HOME") + "/.config";
    QString failure;
    // The reason is dropped: without the file the text is empty, and parse() returns the defaults.
    const QByteArray text = readSmallFile(base + "/conwav/accuraterip.conf", failure);
    return parse(text);
}

QByteArray accurateRipCachePath()
{
    QByteArray base = qgetenv("XDG_CACHE_HOME");
    if (base.isEmpty() || !base.startsWith('/'))
        base = qgetenv("HOME") + "/.cache";
    return base + "/conwav/accuraterip";
}

ResponseLookup ResponseLookup::user(const QByteArray& imageFolder, bool allowNetwork)
{
    ResponseLookup lookup;
    lookup.besideFolder = imageFolder;
    lookup.cacheFolder = accurateRipCachePath();
    lookup.settings = AccurateRipSettings::user();
    // The option can only add permission: false leaves a "network = yes" of the file in force.
    lookup.settings.network = lookup.settings.network || allowNetwork;
    return lookup;
}

Response fetchHttp(const QUrl& url, std::chrono::milliseconds limit)
{
    Response response;
    response.from = url.toString();
    try {
        // The cast must match the signature that networkmodule.cpp exports, since neither compiler
        // nor linker checks it.
        const auto fetch = reinterpret_cast<NetworkFetch>(sound::moduleEntry(
            kNetworkModuleFileName, "conwav_network_fetch", sound::programModuleFolders()));
        fetch(&url, qint64(limit.count()), &response);
    } catch (const PlatformError& e) {
        qCInfo(lcDisc, "no network module: %s", qUtf8Printable(e.reason()));
        response.bytes.clear();
        response.failure = reasonText(
            Reason::NetworkModuleNotLoaded, { QString::fromLatin1(kNetworkModuleFileName) });
    }
    return response;
}

Response findResponse(const disc::DiscIds& ids, const ResponseLookup& lookup)
{
    const QByteArray name = ids.accurateRipFile().toLatin1();
    // The first folder where the name exists settles the search, even when its file cannot be
    // read: the failure is returned, and neither the cache nor the network is tried after it.
    for (const QByteArray& folder : { lookup.besideFolder, lookup.cacheFolder }) {
        if (folder.isEmpty())
            continue;
        const QByteArray path = folder + '/' + name;
        if (!exists(path))
            continue;
        Response r;
        r.from = QString::fromLocal8Bit(path);
        r.bytes = readSmallFile(path, r.failure);
        if (!r.failure.isEmpty())
            r.bytes.clear();
        return r;
    }
    if (!lookup.settings.network) {
        Response r;
        r.failure = reasonText(Reason::NoAnswerFileOffline, { QString::fromLatin1(name) });
        return r;
    }
    QUrl url = lookup.settings.address;
    QString path = url.path();
    // Without the slash, an address ending in "/accuraterip" would run into the first folder of
    // the disc's path.
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + ids.accurateRipPath());
    return fetchHttp(url, lookup.limit);
}

} // namespace conwav::verify
