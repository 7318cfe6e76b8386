// LoadLibraryA/W, GetProcAddress and FreeLibrary over dlopen/dlsym. The media runtime "wmvcore.dll"
// is our libzelk-wmvcore.so, looked up beside the module holding this code (libzelk.so, or a program
// linking it statically), then beside the main executable, then on the loader's own search path, as
// Windows looks beside the application before the system directories. Any other name goes to the
// loader as given, so an absolute path opens exactly that file.
#include <cerrno>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "platform/posix/internal.h"

namespace {

const char kMediaRuntime[] = "libzelk-wmvcore.so";

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string ThisModuleDirectory() {
    Dl_info info;
    std::memset(&info, 0, sizeof info);
    if (dladdr(reinterpret_cast<void*>(&LoadLibraryA), &info) && info.dli_fname && info.dli_fname[0]) {
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved)) return DirectoryOf(resolved);
        return DirectoryOf(info.dli_fname);
    }
    return std::string();
}

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = 0;
    return DirectoryOf(path);
}

void* OpenBeside(const std::string& directory, const char* name) {
    if (directory.empty()) return nullptr;
    std::string full = directory + "/" + name;
    if (access(full.c_str(), F_OK) != 0) return nullptr;
    return dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
}

bool IsMediaRuntimeName(const char* name) {
    return strcasecmp(name, "wmvcore.dll") == 0 || strcasecmp(name, "wmvcore") == 0;
}

} // namespace

HMODULE LoadLibraryA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* module = nullptr;
    if (IsMediaRuntimeName(name)) {
        module = OpenBeside(ThisModuleDirectory(), kMediaRuntime);
        if (!module) module = OpenBeside(ExecutableDirectory(), kMediaRuntime);
        if (!module) module = dlopen(kMediaRuntime, RTLD_NOW | RTLD_LOCAL);
    } else {
        module = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    }
    if (!module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return module;
}

HMODULE LoadLibraryW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryA(zelk_platform::NativePath(name).c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!procName || reinterpret_cast<uintptr_t>(procName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND); // no ordinals here
        return nullptr;
    }
    // A null module is the main program, as on Windows.
    static void* const mainProgram = dlopen(nullptr, RTLD_NOW);
    void* symbol = dlsym(module ? module : mainProgram, procName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC proc;
    static_assert(sizeof proc == sizeof symbol, "function and data pointers differ");
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

BOOL FreeLibrary(HMODULE module) {
    if (!module || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
