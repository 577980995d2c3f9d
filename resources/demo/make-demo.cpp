// Writes the demo disc: a cue sheet and its bin of three short pieces made here from sine
// waves, nothing recorded. The same build always writes the same bytes.
//
//   make-demo OUTDIR        writes OUTDIR/demo.cue and OUTDIR/demo.bin
//
// The cue sheet is in UTF-8, without a byte order mark.
// The bin is CD audio as a drive reads it: 16-bit signed little-endian stereo at 44100 Hz,
// each piece a whole number of 2352-byte sectors, one after the other with no gap.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr int SectorsPerSecond = 75;
constexpr int FramesPerSector = 588;
constexpr double Pi = std::numbers::pi;
// Whole seconds are whole sectors.
static_assert(Rate == SectorsPerSecond * FramesPerSector);

struct Stereo {
    std::vector<double> left;
    std::vector<double> right;
    explicit Stereo(int seconds)
        : left(std::size_t(seconds) * Rate)
        , right(std::size_t(seconds) * Rate)
    {
    }
};

double noteHz(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A soft instrument: a few harmonics, a quick attack and a decay, panned between the speakers
// (0 left, 1 right). Silent outside [start, start + length).
void addNote(Stereo& out, double start, double length, int midi, double level, double pan,
    double decay = 3.0)
{
    static constexpr std::array<double, 4> harmonics { 1.0, 0.45, 0.2, 0.08 };
    const double hz = noteHz(midi);
    const std::size_t first = std::size_t(start * Rate);
    const std::size_t count = std::size_t(length * Rate);
    const double attack = 0.01 * Rate;
    const double release = 0.05 * Rate;
    const double gainLeft = std::cos(pan * Pi / 2);
    const double gainRight = std::sin(pan * Pi / 2);
    for (std::size_t i = 0; i < count && first + i < out.left.size(); ++i) {
        const double t = double(i) / Rate;
        double envelope = std::exp(-decay * t / length);
        if (double(i) < attack)
            envelope *= double(i) / attack;
        if (double(count - i) < release)
            envelope *= double(count - i) / release;
        double v = 0;
        for (std::size_t h = 0; h < harmonics.size(); ++h)
            v += harmonics[h] * std::sin(2 * Pi * hz * double(h + 1) * t);
        v *= level * envelope;
        out.left[first + i] += v * gainLeft;
        out.right[first + i] += v * gainRight;
    }
}

// 1. Chords: C, G, A minor, F, twice, each held three seconds, a bass note under each.
Stereo chords()
{
    Stereo out(24);
    const std::array<std::array<int, 3>, 4> progression { { { 60, 64, 67 }, { 59, 62, 67 },
        { 60, 64, 69 }, { 60, 65, 69 } } };
    const std::array<int, 4> bass { 48, 43, 45, 41 };
    for (int bar = 0; bar < 8; ++bar) {
        const double start = bar * 3.0;
        const auto& chord = progression[std::size_t(bar % 4)];
        for (std::size_t n = 0; n < chord.size(); ++n)
            addNote(out, start, 3.0, chord[n], 0.09, 0.2 + 0.3 * double(n), 2.0);
        addNote(out, start, 3.0, bass[std::size_t(bar % 4)], 0.16, 0.5, 1.5);
    }
    return out;
}

// 2. A simple tune in C major over a plucked bass, in quavers at 120 beats a minute.
Stereo melody()
{
    Stereo out(32);
    // Scale steps from middle C; -1 is a rest. Eight bars of eight quavers, played twice.
    static constexpr std::array<int, 64> tune { 0, 2, 4, 5, 7, -1, 7, -1, 9, 7, 5, 4, 2, -1, 0, -1,
        4, 5, 7, 9, 11, 9, 7, -1, 5, 4, 2, 4, 0, -1, -1, -1, 7, 9, 7, 5, 4, 5, 7, -1, 4, 2, 0, 2, 4,
        -1, 2, -1, 0, 2, 4, 7, 9, 7, 4, 2, 0, -1, 2, -1, 0, -1, -1, -1 };
    static constexpr std::array<int, 7> major { 0, 2, 4, 5, 7, 9, 11 };
    auto semitone = [](int step) {
        return 12 * (step / 7) + major[std::size_t(step % 7)];
    };
    const double quaver = 0.25;
    for (int repeat = 0; repeat < 2; ++repeat) {
        for (std::size_t i = 0; i < tune.size(); ++i) {
            const double start = (double(repeat) * double(tune.size()) + double(i)) * quaver;
            if (tune[i] >= 0)
                addNote(out, start, quaver * 1.8, 72 + semitone(tune[i]), 0.16, 0.65, 4.0);
            if (i % 4 == 0) {
                static constexpr std::array<int, 4> roots { 36, 41, 43, 36 };
                addNote(out, start, quaver * 4, roots[(i / 8) % 4], 0.14, 0.35, 5.0);
            }
        }
    }
    return out;
}

// 3. Tones to tell the speakers apart: A 440 Hz on the left, A 880 Hz on the right, both,
// then a rising sweep that moves from left to right.
Stereo tones()
{
    Stereo out(20);
    addNote(out, 0.0, 4.0, 69, 0.3, 0.0, 0.5);
    addNote(out, 4.5, 4.0, 81, 0.3, 1.0, 0.5);
    addNote(out, 9.0, 4.0, 69, 0.2, 0.3, 0.5);
    addNote(out, 9.0, 4.0, 81, 0.2, 0.7, 0.5);
    const std::size_t first = std::size_t(13.5 * Rate);
    const std::size_t count = std::size_t(6.0 * Rate);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = double(i) / double(count);
        const double hz = 110.0 * std::pow(32.0, x);
        phase += 2 * Pi * hz / Rate;
        const double fade = std::min({ 1.0, x * 50, (1 - x) * 50 });
        const double v = 0.3 * fade * std::sin(phase);
        out.left[first + i] += v * std::cos(x * Pi / 2);
        out.right[first + i] += v * std::sin(x * Pi / 2);
    }
    return out;
}

// Each piece is brought to the same peak, well below full scale.
void appendPcm(std::string& bin, const Stereo& piece)
{
    double peak = 1e-9;
    for (std::size_t i = 0; i < piece.left.size(); ++i)
        peak = std::max({ peak, std::abs(piece.left[i]), std::abs(piece.right[i]) });
    const double gain = 0.7 / peak;
    auto sample = [gain](double v) {
        const long s = std::lround(std::clamp(v * gain, -1.0, 1.0) * 32767.0);
        return std::uint16_t(std::int16_t(s));
    };
    for (std::size_t i = 0; i < piece.left.size(); ++i) {
        for (const std::uint16_t s : { sample(piece.left[i]), sample(piece.right[i]) }) {
            bin.push_back(char(s & 0xff));
            bin.push_back(char(s >> 8));
        }
    }
}

std::string msf(std::size_t sector)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02zu:%02zu:%02zu", sector / (60 * SectorsPerSecond),
        sector / SectorsPerSecond % 60, sector % SectorsPerSecond);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-demo OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Piece {
        const char* title;
        Stereo audio;
    };
    const std::array<Piece, 3> pieces { { { "Accords", chords() }, { "Mélodie", melody() },
        { "Tonalités", tones() } } };

    std::string bin;
    std::string cue = "TITLE \"Disque de démonstration\"\nFILE \"demo.bin\" BINARY\n";
    std::size_t sector = 0;
    for (std::size_t t = 0; t < pieces.size(); ++t) {
        appendPcm(bin, pieces[t].audio);
        char track[64];
        std::snprintf(track, sizeof track, "  TRACK %02zu AUDIO\n", t + 1);
        cue += track;
        cue += std::string("    TITLE \"") + pieces[t].title + "\"\n";
        cue += "    INDEX 01 " + msf(sector) + "\n";
        sector += pieces[t].audio.left.size() / FramesPerSector;
    }

    std::ofstream binFile(dir + "/demo.bin", std::ios::binary | std::ios::trunc);
    binFile.write(bin.data(), std::streamsize(bin.size()));
    std::ofstream cueFile(dir + "/demo.cue", std::ios::binary | std::ios::trunc);
    cueFile << cue;
    binFile.close();
    cueFile.close();
    if (!binFile || !cueFile) {
        std::fprintf(stderr, "make-demo: cannot write %s/demo.cue and demo.bin\n", dir.c_str());
        return 1;
    }
    return 0;
}
