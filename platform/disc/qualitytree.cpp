/*
 * Turns a path of names into a node of the disc's folder tree, and a node into a listing or a
 * single entry. Resolving goes down one level per component: each folder name is looked up in its
 * level's table and sets one field of the node's quality, until the path ends or a track's name
 * closes it. Listing and sizes then work from that depth and quality. A file's node points into
 * the track list it was resolved against, so that list must outlive the node and keep its elements
 * in place.
 */
#include "platform/disc/qualitytree.h"

#include "platform/disc/riff.h"
#include "platform/error.h"

#include <algorithm>

namespace conwav::disc {

namespace {

// Gives the row rather than the value, so a caller can take from it either the value or the tree's
// own spelling; -1 when no row matches.
template <typename Table> int find(const Table& table, QStringView name)
{
    for (size_t i = 0; i < table.size(); ++i) {
        if (name.compare(QStringView(table[i].name), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// The number in a track's name ("piste07.WAV" with extension "wav" gives 7), matched as the
// names that trackName() makes, without regard to case; -1 for any other name.
int trackNumber(QStringView name, QStringView extension)
{
    // The length is checked first, which keeps the fixed positions below in range: with "wav" a
    // name has 11 characters, the digits at 5 and 6 and the dot at 7.
    if (name.size() != 8 + extension.size() || name.at(7) != u'.')
        return -1;
    const char16_t tens = name.at(5).unicode();
    const char16_t units = name.at(6).unicode();
    if (tens < u'0' || tens > u'9' || units < u'0' || units > u'9')
        return -1;
    if (name.first(5).compare(u"Piste", Qt::CaseInsensitive) != 0
        || name.sliced(8).compare(extension, Qt::CaseInsensitive) != 0)
        return -1;
    return (tens - u'0') * 10 + (units - u'0');
}

// Tracks are in disc order, so by number.
const Track* trackOf(const std::vector<Track>& tracks, int number)
{
    // The search stops at the first track not below the number, which may be a later one: with
    // tracks 1, 2 and 4, asking for 3 lands on 4. Hence the second comparison before it counts as
    // found.
    const auto at = std::lower_bound(
        tracks.begin(), tracks.end(), number, [](const Track& t, int n) { return t.number < n; });
    return at != tracks.end() && at->number == number ? &*at : nullptr;
}

// One level of folders below `node`: the quality it chooses, or false when `name` is none.
bool descend(TreeNode& node, QStringView name)
{
    int at = -1;
    switch (node.depth) {
    case 0:
        at = find(kChannelFolders, name);
        if (at >= 0)
            node.quality.channels = kChannelFolders[size_t(at)].value;
        break;
    case 1:
        at = find(kBitFolders, name);
        if (at >= 0)
            node.quality.bits = kBitFolders[size_t(at)].value;
        break;
    case 2:
        at = find(kRateFolders, name);
        if (at >= 0)
            node.quality.rate = kRateFolders[size_t(at)].value;
        break;
    default:
        break;
    }
    // A name that matches no row leaves both depth and quality as they were.
    if (at < 0)
        return false;
    ++node.depth;
    return true;
}

} // namespace

// "Piste07.wav": built directly, since listings make one per track.
QString trackName(int number, const char* extension)
{
    // The array has no terminating zero, so its size is the name's length, 11. The extension must
    // have at least three characters, and a number keeps only its last two digits.
    const char16_t name[] = { u'P', u'i', u's', u't', u'e', char16_t(u'0' + number / 10 % 10),
        char16_t(u'0' + number % 10), u'.', char16_t(extension[0]), char16_t(extension[1]),
        char16_t(extension[2]) };
    return QString(reinterpret_cast<const QChar*>(name), std::size(name));
}

std::optional<TreeNode> resolveTreePath(const std::vector<Track>& tracks, const QStringList& path)
{
    TreeNode node;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QString& name = path[i];
        const bool last = i == path.size() - 1;
        // Below a rate folder a name can only be a WAV's. At the root both kinds occur, so the
        // ending decides: "Piste01.cda" is looked up as a track, "Mono" goes on to descend().
        if (node.depth == 3
            || (node.depth == 0 && name.endsWith(QStringLiteral(".cda"), Qt::CaseInsensitive))) {
            if (!last)
                return std::nullopt;
            node.track = trackOf(tracks, trackNumber(name, node.depth == 3 ? u"wav" : u"cda"));
            if (!node.track)
                return std::nullopt;
            // Here the depth still tells a WAV (3) from a track entry (0), so it must be read
            // before -1 marks the node as a file.
            node.wav = node.depth == 3;
            node.depth = -1;
            return node;
        }
        if (!descend(node, name))
            return std::nullopt;
    }
    // The path ended on a folder; an empty path skips the loop and gives the root.
    return node;
}

std::vector<Entry> listTree(const std::vector<Track>& tracks, const TreeNode& folder)
{
    std::vector<Entry> entries;
    auto folders = [&entries](const auto& table) {
        for (const auto& f : table)
            entries.push_back({ QString::fromUtf16(f.name), true, 0 });
    };
    switch (folder.depth) {
    case 0:
        for (const Track& t : tracks)
            entries.push_back({ trackName(t.number, "cda"), false, kTrackEntryBytes });
        folders(kChannelFolders);
        break;
    case 1:
        folders(kBitFolders);
        break;
    case 2:
        folders(kRateFolders);
        break;
    case 3:
        // The size follows from the folder's quality alone, without making the audio: 10 sectors
        // in Mono, 8Bit, 11025Hz are 1470 frames of one byte, so 1514 bytes with the header.
        for (const Track& t : tracks)
            entries.push_back(
                { trackName(t.number, "wav"), false, wavBytes(folder.quality, t.sectors) });
        break;
    default:
        throw PlatformError(Reason::DiscFileNotAFolder);
    }
    return entries;
}

// The names come from the tables and from trackName(), not from the path, so "mono" comes back as
// "Mono". The root's name is empty.
Entry entryOf(const TreeNode& node, const QStringList& path)
{
    if (node.depth >= 0) {
        // Channels and bits pick their row by value and rely on the order of the tables. The
        // rate's row is found from the path's last component, so the path must be the one that
        // gave this node.
        QString name;
        if (node.depth == 1)
            name = QString::fromUtf16(kChannelFolders[node.quality.channels == 1 ? 0 : 1].name);
        else if (node.depth == 2)
            name = QString::fromUtf16(kBitFolders[node.quality.bits == 8 ? 0 : 1].name);
        else if (node.depth == 3)
            name = QString::fromUtf16(kRateFolders[size_t(find(kRateFolders, path.back()))].name);
        return Entry { name, true, 0 };
    }
    if (!node.wav)
        return Entry { trackName(node.track->number, "cda"), false, kTrackEntryBytes };
    return Entry { trackName(node.track->number, "wav"), false,
        wavBytes(node.quality, node.track->sectors) };
}

} // namespace conwav::disc
