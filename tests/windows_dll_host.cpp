// zelk.dll as a Windows host sees it: loaded with LoadLibraryW, every export looked up by its plain
// name, files opened through wide paths. Links neither the library nor its import library.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "zelk.h"

namespace {

const char* const kExports[] = {"Open", "Close", "Reads", "Readf", "Readi", "Readd", "Seek", "GetFormatInfo",
                                "GetInstrument", "GetSections", "SetAsyncCallback", "ReadAsyncs", "ReadAsyncf",
                                "AsyncIOAvailable", "SetLogCallback"};

class Dll : public testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryW(L"zelk.dll");
        ASSERT_NE(module_, nullptr) << "LoadLibraryW: error " << GetLastError();
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }

    template <typename F>
    F* Get(const char* name) {
        FARPROC p = GetProcAddress(module_, name);
        EXPECT_NE(p, nullptr) << name;
        F* f;
        std::memcpy(&f, &p, sizeof f);
        return f;
    }

    HMODULE module_ = nullptr;
};

// A directory and files whose names need more than one code page, one character outside the BMP.
class WideDir {
public:
    WideDir() {
        wchar_t temp[MAX_PATH];
        DWORD n = GetTempPathW(MAX_PATH, temp);
        EXPECT_GT(n, 0u);
        root_ = std::wstring(temp, n) + L"zelk-\u00e9\u00df\u0416-" + std::to_wstring(GetCurrentProcessId());
        EXPECT_TRUE(CreateDirectoryW(root_.c_str(), nullptr)) << GetLastError();
    }
    ~WideDir() {
        for (const auto& f : files_) DeleteFileW(f.c_str());
        RemoveDirectoryW(root_.c_str());
    }
    std::wstring Write(const std::wstring& name, const std::vector<uint8_t>& bytes) {
        std::wstring path = root_ + L"\\" + name;
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        CloseHandle(h);
        files_.push_back(path);
        return path;
    }

private:
    std::wstring root_;
    std::vector<std::wstring> files_;
};

void Collect(const char*, int) {}
void Nothing(void*) {}

} // namespace

// The export directory itself: these fifteen names and nothing else.
TEST_F(Dll, ExportDirectoryHoldsExactlyThePlainNames) {
    auto base = reinterpret_cast<const uint8_t*>(module_);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    EXPECT_EQ(exports->NumberOfFunctions, 15u);
    auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> found;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) found.insert(reinterpret_cast<const char*>(base + names[i]));
    EXPECT_EQ(found, std::set<std::string>(std::begin(kExports), std::end(kExports)));
}

TEST_F(Dll, EveryExportThroughGetProcAddressWithWidePaths) {
    auto open = Get<decltype(Open)>("Open");
    auto close = Get<decltype(Close)>("Close");
    auto reads = Get<decltype(Reads)>("Reads");
    auto readf = Get<decltype(Readf)>("Readf");
    auto readi = Get<decltype(Readi)>("Readi");
    auto readd = Get<decltype(Readd)>("Readd");
    auto seek = Get<decltype(Seek)>("Seek");
    auto getFormatInfo = Get<decltype(GetFormatInfo)>("GetFormatInfo");
    auto getInstrument = Get<decltype(GetInstrument)>("GetInstrument");
    auto getSections = Get<decltype(GetSections)>("GetSections");
    auto setAsyncCallback = Get<decltype(SetAsyncCallback)>("SetAsyncCallback");
    auto readAsyncs = Get<decltype(ReadAsyncs)>("ReadAsyncs");
    auto readAsyncf = Get<decltype(ReadAsyncf)>("ReadAsyncf");
    auto asyncIOAvailable = Get<decltype(AsyncIOAvailable)>("AsyncIOAvailable");
    auto setLogCallback = Get<decltype(SetLogCallback)>("SetLogCallback");
    ASSERT_FALSE(HasFailure());

    WideDir dir;
    // 16-bit stereo, three frames; the file exists under its wide name only.
    const std::vector<uint8_t> s16 = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x34, 0x12, 0x00, 0x00};
    std::wstring path16 = dir.Write(L"\u65e5\u672c-\U0001F3B5-s16.raw", s16);
    FileInfo info;
    std::memset(&info, 0, sizeof info);
    info.format = FormatTypeRaw | SampleFormatS16;
    info.channels = 2;
    info.sampleRate = 22050;
    ZelkHandle* h = open(path16.c_str(), &info, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.frames, 3);
    EXPECT_EQ(info.sampleRate, 22050);
    int16_t frames[6] = {};
    EXPECT_EQ(reads(h, frames, 8), 3u);
    const int16_t expected[6] = {1, -1, -32768, 32767, 0x1234, 0};
    EXPECT_EQ(std::memcmp(frames, expected, sizeof frames), 0);
    ASSERT_TRUE(seek(h, 2));
    EXPECT_EQ(reads(h, frames, 8), 1u);
    EXPECT_EQ(frames[0], 0x1234);
    EXPECT_EQ(readi(h, nullptr, 1), 0u);
    EXPECT_EQ(readd(h, nullptr, 1), 0u);
    FormatInfo fi;
    getFormatInfo(h, &fi);
    EXPECT_STREQ(fi.formatName, "RAW");
    EXPECT_STREQ(fi.encodingName, "PCM");
    Instrument ins{};
    EXPECT_EQ(getInstrument(h, &ins), 1);
    int64_t count = 5;
    EXPECT_EQ(getSections(h, &count), nullptr);
    setAsyncCallback(h, Nothing, nullptr);
    EXPECT_EQ(readAsyncs(h, frames, 1), 0);
    EXPECT_EQ(asyncIOAvailable(), 0);
    EXPECT_EQ(close(h), 1);

    // 24-bit mono for the float read.
    const std::vector<uint8_t> s24 = {0x00, 0x00, 0x80, 0x00, 0x00, 0x40};
    std::wstring path24 = dir.Write(L"\u00c5ngstr\u00f6m-s24.raw", s24);
    std::memset(&info, 0, sizeof info);
    info.format = FormatTypeRaw | SampleFormatS24;
    info.channels = 1;
    info.sampleRate = 48000;
    h = open(path24.c_str(), &info, 0);
    ASSERT_NE(h, nullptr);
    float f[2] = {};
    EXPECT_EQ(readf(h, f, 2), 2u);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(readAsyncf(h, f, 1), 0);
    EXPECT_EQ(close(h), 1);

    setLogCallback(Collect);
    setLogCallback(nullptr);
}
