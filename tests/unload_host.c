/* A host that loads libzelk.so at run time, unloads it and loads it again: the library must really
 * leave the process, and the second load must start afresh (no log callback from the first). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "zelk.h"

#define CHECK(c)                                                            \
    do {                                                                    \
        if (!(c)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #c); \
            return 1;                                                       \
        }                                                                   \
    } while (0)

typedef ZelkHandle* (*OpenProc)(const wchar_t*, FileInfo*, uint32_t);
typedef int (*CloseProc)(ZelkHandle*);
typedef void (*SetLogCallbackProc)(LogCallback);

static int firstLoadCalls;
static void FirstLoadCallback(const char* text, int level) {
    (void)text;
    (void)level;
    ++firstLoadCalls;
}

static int MappedCount(const char* file) {
    FILE* maps = fopen("/proc/self/maps", "r");
    if (!maps) return -1;
    char line[PATH_MAX + 128];
    int count = 0;
    size_t n = strlen(file);
    while (fgets(line, sizeof line, maps)) {
        size_t len = strlen(line);
        while (len && (line[len - 1] == '\n' || line[len - 1] == ' ')) line[--len] = 0;
        if (len >= n && strcmp(line + len - n, file) == 0) ++count;
    }
    fclose(maps);
    return count;
}

static int WriteFile(const char* path, const void* bytes, size_t size) {
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    int ok = fwrite(bytes, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

static void Widen(const char* narrow, wchar_t* wide, size_t room) {
    size_t i = 0;
    for (; narrow[i] && i + 1 < room; ++i) wide[i] = (wchar_t)(unsigned char)narrow[i];
    wide[i] = 0;
}

int main(int argc, char** argv) {
    CHECK(argc == 2);
    char library[PATH_MAX];
    CHECK(realpath(argv[1], library) != NULL);

    /* A FLAC stream whose metadata is garbage: libFLAC reports it through the log. */
    static const char damaged[] = "fLaC\x00\x00\x00\x22garbagegarbagegarbagegarbagegarbagegarbage";
    static const unsigned char raw[] = {0, 0, 0, 1, 0, 1, 0, 2};
    CHECK(WriteFile("unload_damaged.flac", damaged, sizeof damaged - 1));
    CHECK(WriteFile("unload_sample.raw", raw, sizeof raw));
    wchar_t damagedPath[64], rawPath[64];
    Widen("unload_damaged.flac", damagedPath, 64);
    Widen("unload_sample.raw", rawPath, 64);

    CHECK(MappedCount(library) == 0);
    void* first = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    CHECK(first != NULL);
    CHECK(MappedCount(library) > 0);
    OpenProc open1 = (OpenProc)dlsym(first, "Open");
    CloseProc close1 = (CloseProc)dlsym(first, "Close");
    SetLogCallbackProc setLog1 = (SetLogCallbackProc)dlsym(first, "SetLogCallback");
    CHECK(open1 && close1 && setLog1);
    setLog1(FirstLoadCallback);
    FileInfo info;
    memset(&info, 0, sizeof info);
    info.format = FormatTypeRaw | SampleFormatS16;
    info.channels = 2;
    info.sampleRate = 48000;
    ZelkHandle* h = open1(rawPath, &info, 0);
    CHECK(h != NULL && info.frames == 2);
    close1(h);
    /* Core formats only, so the media runtime module is not loaded. */
    CHECK(open1(damagedPath, NULL, OpenModeCoreFormats) == NULL);
    CHECK(firstLoadCalls > 0);
    CHECK(dlclose(first) == 0);
    if (MappedCount(library) != 0) {
        fprintf(stderr, "%s is still mapped after dlclose\n", library);
        return 1;
    }

    int callsBefore = firstLoadCalls;
    void* second = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    CHECK(second != NULL);
    OpenProc open2 = (OpenProc)dlsym(second, "Open");
    CloseProc close2 = (CloseProc)dlsym(second, "Close");
    CHECK(open2 && close2);
    CHECK(open2(damagedPath, NULL, OpenModeCoreFormats) == NULL);
    if (firstLoadCalls != callsBefore) {
        fprintf(stderr, "the second load called the first load's log callback\n");
        return 1;
    }
    memset(&info, 0, sizeof info);
    info.format = FormatTypeRaw | SampleFormatS16;
    info.channels = 1;
    info.sampleRate = 8000;
    h = open2(rawPath, &info, 0);
    CHECK(h != NULL && info.frames == 4);
    close2(h);
    CHECK(dlclose(second) == 0);
    CHECK(MappedCount(library) == 0);
    remove("unload_damaged.flac");
    remove("unload_sample.raw");
    puts("unload: ok");
    return 0;
}
