#pragma once

// The names of a disc volume's tree (discvolume.h shows it): the track entries at the root, the
// three levels of quality folders, the WAV files in each leaf. Names are matched without regard
// to case and spelt back as the tree spells them.
//
//   const std::optional<TreeNode> node = resolveTreePath(tracks, { "mono", "8bit", "11025hz" });
//   listTree(tracks, *node);   // Piste01.wav ..., each with its size

#include "platform/disc/disctypes.h"
#include "platform/disc/quality.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace conwav::disc {

// What a path names: the root, a folder of the tree (depth 1 to 3), a track entry or a WAV.
struct TreeNode {
    int depth = 0; // folders: number of components; files: -1
    Quality quality; // what the folders so far chose
    const Track* track = nullptr; // a file's track, in the list it was resolved against
    bool wav = false;
};

// "Piste07.wav" for track 7 and extension "wav"; two digits, so track 0 is "Piste00".
QString trackName(int number, const char* extension);

// nullopt when the path names nothing; {} is the root. `tracks` in disc order.
std::optional<TreeNode> resolveTreePath(const std::vector<Track>& tracks, const QStringList& path);
// What a folder holds, in the order a listing shows it; throws when `folder` is a file.
std::vector<Entry> listTree(const std::vector<Track>& tracks, const TreeNode& folder);
// The entry a node is, named as the tree names it; `path` is the one it was resolved from.
Entry entryOf(const TreeNode& node, const QStringList& path);

} // namespace conwav::disc
