// Arbitrary chunks behind a valid CAF header, opened by the CAF reader in every mode
// (file object, stream, load, map, caller's memory), read to the end in both sample
// types, seeked, asked for instrument and sections, and closed; then all again with
// one allocation failing.
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/openers.h"
#include "io/virtual_file.h"
#include "tree_reader_fuzz.h"

namespace {

// A loop lies inside the frames, first frame before last.
struct Check {
    void operator()(const FileInfo& info, const Instrument& ins, const Section*, int64_t) const {
        if (ins.loopCount && (ins.loops[0].start > ins.loops[0].end ||
                              ins.loops[0].end >= static_cast<uint64_t>(info.frames)))
            __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file = {'c', 'a', 'f', 'f', 0, 1, 0, 0};
    file.insert(file.end(), data, data + size);
    const std::wstring path = tree_reader_fuzz::WriteScratch(file, "caf");

    std::vector<uint8_t> image(file);
    alloc_failure::RunTwice(data, size, [&] {
        tree_reader_fuzz::OpenAndExercise([&] { return OpenCAFFromFile(new taviro::NATIVEFile(path)); }, Check());
        tree_reader_fuzz::OpenAndExercise([&] { return OpenCAFFromPath(path, OpenModeStream); }, Check());
        tree_reader_fuzz::OpenAndExercise([&] { return OpenCAFFromPath(path, OpenModeLoad); }, Check());
        tree_reader_fuzz::OpenAndExercise([&] { return OpenCAFFromPath(path, OpenModeMap); }, Check());
        // The caller's buffer holds exactly the file, so any read past it is caught.
        tree_reader_fuzz::OpenAndExercise([&] { return OpenCAFFromMemory(image.data(), image.size()); }, Check());
    });
    return 0;
}
