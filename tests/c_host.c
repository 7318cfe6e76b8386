/* A host written in C against zelk.h alone: headerless 24-bit stereo through the shared library. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "zelk.h"

#define CHECK(c)                                                   \
    do {                                                           \
        if (!(c)) {                                                \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #c); \
            return 1;                                              \
        }                                                          \
    } while (0)

int main(int argc, char** argv) {
    const char* narrow = argc > 1 ? argv[1] : "c_host_sample.raw";
    /* Frames: (-1, max), (0, 1/8388608), (0.5, -0.5) */
    static const unsigned char bytes[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00,
                                          0x01, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0xC0};
    FILE* f = fopen(narrow, "wb");
    CHECK(f != NULL);
    CHECK(fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes);
    fclose(f);

    wchar_t path[1024];
    size_t n = strlen(narrow);
    CHECK(n < 1024);
    for (size_t i = 0; i <= n; ++i) path[i] = (wchar_t)(unsigned char)narrow[i];

    FileInfo info;
    memset(&info, 0, sizeof info);
    info.format = FormatTypeRaw | SampleFormatS24;
    info.channels = 2;
    info.sampleRate = 96000;
    ZelkHandle* h = Open(path, &info, 0);
    CHECK(h != NULL);
    CHECK(info.frames == 3);
    CHECK(info.sampleRate == 96000);
    CHECK(info.format == (FormatTypeRaw | SampleFormatS24));

    float frames[6];
    CHECK(Readf(h, frames, 3) == 3);
    const float expected[6] = {-1.0f, 8388607.0f / 8388608.0f, 0.0f, 1.0f / 8388608.0f, 0.5f, -0.5f};
    for (int i = 0; i < 6; ++i) CHECK(frames[i] == expected[i]);

    CHECK(Seek(h, 2));
    CHECK(Readf(h, frames, 3) == 1);
    CHECK(frames[0] == 0.5f && frames[1] == -0.5f);

    FormatInfo fi;
    GetFormatInfo(h, &fi);
    CHECK(strcmp(fi.formatName, "RAW") == 0);
    CHECK(strcmp(fi.encodingName, "PCM") == 0);
    CHECK(Close(h) == 1);
    remove(narrow);
    puts("c host: ok");
    return 0;
}
