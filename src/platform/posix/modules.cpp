// LoadLibraryA and GetProcAddress over dlopen/dlsym. Windows looks for a DLL beside the
// application first; the media runtime "wmvcore.dll" is our libzelk-wmvcore.so, looked
// up beside the module holding this code (libzelk.so, or a program linking it statically)
// and then beside the main executable.
#include <cerrno>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "platform/posix/win32_api.h"

namespace {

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

void* OpenBeside(const std::string& directory, const std::string& name) {
    if (directory.empty()) return nullptr;
    std::string full = directory + "/" + name;
    if (access(full.c_str(), F_OK) != 0) return nullptr;
    return dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    if (!lpLibFileName || !*lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = lpLibFileName;
    if (strcasecmp(name.c_str(), "wmvcore.dll") == 0 || strcasecmp(name.c_str(), "wmvcore") == 0)
        name = "libzelk-wmvcore.so";
    void* module = nullptr;
    if (name.find('/') != std::string::npos) {
        module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
        module = OpenBeside(ThisModuleDirectory(), name);
        if (!module) module = OpenBeside(ExecutableDirectory(), name);
    }
    if (!module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return module;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (!hModule || !lpProcName) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = dlsym(hModule, lpProcName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC proc;
    static_assert(sizeof proc == sizeof symbol, "function and data pointers differ");
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

BOOL FreeLibrary(HMODULE hLibModule) {
    if (!hLibModule || dlclose(hLibModule) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
