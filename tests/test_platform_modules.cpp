// Modules through the platform: loading, symbols and failure codes.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>

#if !defined(_WIN32)
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {
#if defined(_WIN32)
// Loads libraries by name, looks up functions in them and checks the error codes for missing
// modules and symbols. The constants name a library and function that each platform provides, so
// the shared tests run unchanged on both.
const char kSystemModule[] = "kernel32.dll";
const char kSystemFunction[] = "GetProcAddress";
#else
const char kSystemModule[] = "libc.so.6";
const char kSystemFunction[] = "malloc";
#endif
} // namespace

TEST(PlatformModules, MissingModule) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("zelk-no-such-module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // Cleared again so that the code from the narrow call cannot pass for a result of the wide
    // one.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"zelk-no-such-module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(PlatformModules, SymbolsOfALoadedModule) {
    HMODULE m = LoadLibraryA(kSystemModule);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(GetProcAddress(m, kSystemFunction), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m, "ZelkNoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(m));
}

#if !defined(_WIN32)
TEST(PlatformModules, NativeOnly_AbsolutePathOpensThatFile) {
    Dl_info info;
    // Finds the file that malloc was loaded from, which gives a real library path without assuming
    // where the system keeps it.
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&malloc), &info));
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(info.dli_fname, resolved), nullptr);
    HMODULE m = LoadLibraryA(resolved);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(GetProcAddress(m, "malloc"), nullptr);
    FreeLibrary(m);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("/nonexistent/zelk/libnothing.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(PlatformModules, NativeOnly_MediaRuntimeNameResolvesBesideTheProgram) {
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the NUL stored below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    if (access((dir + "/libzelk-wmvcore.so").c_str(), F_OK) != 0) GTEST_SKIP() << "media runtime not built";
    // The Windows name, in mixed case, has to lead to the library found beside the program above.
    HMODULE m = LoadLibraryA("WMVCore.DLL");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(GetProcAddress(m, "WMCreateSyncReader"), nullptr);
    FreeLibrary(m);
}
#endif
