#pragma once

// The sound module's decoding entry points, as plain C so that nothing but integers and
// pointers crosses between the program and the module. Implemented in soundmodule.cpp over
// libsndfile, used through ModuleDecoder.

#include <cstddef>
#include <cstdint>

extern "C" {

struct ConwavDecoderInfo {
    int64_t frames;
    int32_t rate;
    int32_t channels;
    int32_t pcm16; // 1 when the file's samples are 16-bit integers
};

struct ConwavDecoderApi {
    // Decodes the open file `fd`, which stays the caller's; nullptr and the reason in `error`
    // on failure.
    void* (*open)(int fd, ConwavDecoderInfo* info, char* error, size_t errorSize);
    // The frame reached, or -1.
    int64_t (*seek)(void* decoder, int64_t frame);
    // Interleaved 16-bit samples in the machine's byte order; the frames read.
    int64_t (*readShort)(void* decoder, int16_t* samples, int64_t frames);
    const char* (*error)(void* decoder);
    void (*close)(void* decoder);
};

} // extern "C"
