// Arbitrary chunks behind a valid AIFF or AIFF-C header (the first input byte chooses),
// opened by the AIFF reader in every mode (file object, stream, load, map), read to the end
// in both sample types, seeked, asked for instrument and sections, and closed; then all
// again with one allocation failing.
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/openers.h"
#include "io/virtual_file.h"
#include "tree_reader_fuzz.h"

namespace {

// Loops lie inside the frames, in the two entries the reader fills; markers too.
struct Check {
    void operator()(const FileInfo& info, const Instrument& ins, const Section* sections, int64_t count) const {
        if (ins.loopCount > 2) __builtin_trap();
        for (int k = 0; k < 2; ++k)
            if (ins.loops[k].start > ins.loops[k].end ||
                (ins.loopCount && ins.loops[k].end && ins.loops[k].end >= static_cast<uint64_t>(info.frames)))
                __builtin_trap();
        for (int64_t i = 0; i < count; ++i)
            if (sections[i].position > static_cast<uint64_t>(info.frames)) __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> file = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'F'};
    if (data[0] & 1) file[11] = 'C';
    const uint32_t formSize = static_cast<uint32_t>(size + 3);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(formSize >> (24 - 8 * i));
    file.insert(file.end(), data + 1, data + size);
    const std::wstring path = tree_reader_fuzz::WriteScratch(file, "aif");

    alloc_failure::RunTwice(data, size, [&] {
        tree_reader_fuzz::OpenAndExercise([&] { return OpenAIFFFromFile(new taviro::NATIVEFile(path)); }, Check());
        tree_reader_fuzz::OpenAndExercise([&] { return OpenAIFFFromPath(path, OpenModeStream); }, Check());
        tree_reader_fuzz::OpenAndExercise([&] { return OpenAIFFFromPath(path, OpenModeLoad); }, Check());
        tree_reader_fuzz::OpenAndExercise([&] { return OpenAIFFFromPath(path, OpenModeMap); }, Check());
    });
    return 0;
}
