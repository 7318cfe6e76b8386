// Arbitrary chunks behind a valid RIFF WAVE header, or a whole RF64 or BW64 file (an
// input beginning with either id, its sizes and "ds64" chunk as they come), opened by the
// WAV reader in every mode (file object, stream, load, map, caller's memory), read to the
// end in both sample types, seeked, asked for instrument and sections, and closed; then
// all again with one allocation failing.
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/openers.h"
#include "io/virtual_file.h"
#include "tree_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    if (size >= 4 && (std::memcmp(data, "RF64", 4) == 0 || std::memcmp(data, "BW64", 4) == 0)) {
        file.assign(data, data + size);
    } else {
        file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
        const uint32_t riffSize = static_cast<uint32_t>(size + 4);
        std::memcpy(&file[4], &riffSize, 4);
        file.insert(file.end(), data, data + size);
    }
    const std::wstring path = tree_reader_fuzz::WriteScratch(file, "wav");

    std::vector<uint8_t> image(file);
    alloc_failure::RunTwice(data, size, [&] {
        tree_reader_fuzz::OpenAndExercise([&] { return OpenWAVFromFile(new taviro::NATIVEFile(path)); });
        tree_reader_fuzz::OpenAndExercise([&] { return OpenWAVFromPath(path, OpenModeStream); });
        tree_reader_fuzz::OpenAndExercise([&] { return OpenWAVFromPath(path, OpenModeLoad); });
        tree_reader_fuzz::OpenAndExercise([&] { return OpenWAVFromPath(path, OpenModeMap); });
        // The caller's buffer holds exactly the file, so any read past it is caught.
        tree_reader_fuzz::OpenAndExercise([&] { return OpenWAVFromMemory(path, image.data(), image.size()); });
    });
    return 0;
}
