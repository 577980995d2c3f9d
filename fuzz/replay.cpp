// A plain main() for a fuzz target: feeds it every file named on the command line, or every file
// of a folder named there (in name order), once each, as libFuzzer would replay them. The normal
// build links each target with this file, so that the committed corpora run on every test run
// without clang; a target's own checks abort on a fault, which fails the test.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Far above any committed input; a larger file is a mistake in the corpus, not an input.
constexpr std::uintmax_t kMaxInput = 1 << 20;

bool replay(const std::filesystem::path& file)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kMaxInput) {
        std::fprintf(stderr, "replay: %s: unreadable or over %ju bytes\n", file.c_str(), kMaxInput);
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "replay: %s: read failed\n", file.c_str());
        return false;
    }
    // An empty input still gets a valid pointer, as libFuzzer gives one.
    static const uint8_t empty = 0;
    const auto* data = bytes.empty() ? &empty : reinterpret_cast<const uint8_t*>(bytes.data());
    LLVMFuzzerTestOneInput(data, bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg = argv[i];
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
        } else {
            files.push_back(arg);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "replay: no input\n");
        return 2;
    }
    int failed = 0;
    for (const auto& f : files) {
        if (!replay(f))
            ++failed;
    }
    std::printf("replay: %zu inputs, %d unreadable\n", files.size(), failed);
    return failed == 0 ? 0 : 1;
}
