// Writes a small WAV with instrument data, a loop and labelled cue points to the path given.
#include <cstdio>

#include "support/wav_writer.h"

using namespace testing_support;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const Bytes wav = SimpleWav(Stored::S16, 2, 321,
                                {Chunk("cue ", CuePayload({0, 160})),
                                 List("adtl", {Chunk("labl", LablPayload(1, "attack")),
                                               Chunk("labl", LablPayload(2, "sustain"))}),
                                 Chunk("smpl", SmplPayload(60, {{40, 300, 0}}))});
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    const bool ok = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
