/* zelk-info: opens an audio file through the public interface and describes it. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "zelk.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

static void Usage(void) {
    fprintf(stderr,
            "usage: zelk-info [--flags N] [--raw FORMAT CHANNELS RATE] [--float] [--dump OUT] FILE\n"
            "  --flags N        open flags (0x10000 stream, 0x40000 load, 0x80000 map, ...)\n"
            "  --raw F C R      headerless PCM: sample format F (2 = 16-bit, 3 = 24-bit), C channels, R Hz\n"
            "  --float          read float frames instead of 16-bit frames\n"
            "  --dump OUT       write the decoded frames to OUT as raw little-endian samples\n");
}

static void Logger(const char* text, int level) { fprintf(stderr, "[log %d] %s\n", level, text); }

static wchar_t* Widen(const char* s) {
    size_t n = strlen(s);
    wchar_t* w = (wchar_t*)calloc(n + 1, sizeof(wchar_t));
    size_t i = 0, o = 0;
    if (!w) return NULL;
    while (i < n) {
        unsigned c = (unsigned char)s[i];
        unsigned cp = c, extra = 0;
        if (c >= 0xF0) { cp = c & 0x07; extra = 3; }
        else if (c >= 0xE0) { cp = c & 0x0F; extra = 2; }
        else if (c >= 0xC0) { cp = c & 0x1F; extra = 1; }
        ++i;
        while (extra-- && i < n) cp = (cp << 6) | ((unsigned char)s[i++] & 0x3F);
#if WCHAR_MAX <= 0xFFFF
        if (cp >= 0x10000) {
            cp -= 0x10000;
            w[o++] = (wchar_t)(0xD800 + (cp >> 10));
            cp = 0xDC00 + (cp & 0x3FF);
        }
#endif
        w[o++] = (wchar_t)cp;
    }
    return w;
}

static FILE* CreateDump(const char* path, const wchar_t* widePath) {
#ifdef _WIN32
    (void)path;
    return _wfopen(widePath, L"wb");
#else
    (void)widePath;
    return fopen(path, "wb");
#endif
}

/* Options are read from argv. On Windows wide holds the same arguments as they came, and the paths
   go from it to Open and _wfopen untouched. */
static int Run(int argc, char** argv, wchar_t** wide) {
    unsigned long flags = 0;
    int useFloat = 0, raw = 0, pathArg = 0, dumpArg = 0;
    const char* dump = NULL;
    const char* path = NULL;
    FileInfo info;
    memset(&info, 0, sizeof info);
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--flags") && i + 1 < argc) flags = strtoul(argv[++i], NULL, 0);
        else if (!strcmp(argv[i], "--float")) useFloat = 1;
        else if (!strcmp(argv[i], "--dump") && i + 1 < argc) dump = argv[dumpArg = ++i];
        else if (!strcmp(argv[i], "--raw") && i + 3 < argc) {
            raw = 1;
            info.format = FormatTypeRaw | (uint32_t)strtoul(argv[++i], NULL, 0);
            info.channels = atoi(argv[++i]);
            info.sampleRate = atoi(argv[++i]);
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            Usage();
            return 2;
        } else path = argv[pathArg = i];
    }
    if (!path) {
        Usage();
        return 2;
    }
    SetLogCallback(Logger);
    wchar_t* widened = wide ? NULL : Widen(path);
    ZelkHandle* h = Open(wide ? wide[pathArg] : widened, raw ? &info : &info, (uint32_t)flags);
    free(widened);
    if (!h) {
        fprintf(stderr, "zelk-info: cannot open %s\n", path);
        return 1;
    }
    FormatInfo fi;
    memset(&fi, 0, sizeof fi);
    GetFormatInfo(h, &fi);
    printf("file:         %s\n", path);
    printf("format:       %s / %s\n", fi.formatName, fi.encodingName);
    printf("frames:       %lld\n", (long long)info.frames);
    printf("sampleRate:   %d\n", info.sampleRate);
    printf("channels:     %d\n", info.channels);
    printf("formatCode:   0x%08x\n", info.format);
    printf("sections:     %d\n", info.sectionCount);
    printf("sampleData:   %s\n", info.sampleData ? "in memory" : "none");
    printf("multiChannel: %u\n", info.multiChannel);
    printf("imageSize:    %u\n", info.imageSize);

    Instrument ins;
    memset(&ins, 0, sizeof ins);
    if (GetInstrument(h, &ins)) {
        printf("instrument:   baseNote %d detune %d keys %d-%d velocity %d-%d gain %d loops %u\n", ins.baseNote,
               ins.detune, ins.keyLow, ins.keyHigh, ins.velocityLow, ins.velocityHigh, ins.gain, ins.loopCount);
        if (ins.loopCount)
            printf("loop:         %llu-%llu count %llu\n", (unsigned long long)ins.loops[0].start,
                   (unsigned long long)ins.loops[0].end, (unsigned long long)ins.loops[0].count);
        /* An AIFF release loop after its sustain loop: the second entry, which other readers leave zero. */
        if (ins.loopCount && (ins.loops[1].start || ins.loops[1].end))
            printf("release loop: %llu-%llu count %llu\n", (unsigned long long)ins.loops[1].start,
                   (unsigned long long)ins.loops[1].end, (unsigned long long)ins.loops[1].count);
    }
    int64_t count = 0;
    Section* sections = GetSections(h, &count);
    for (int64_t i = 0; sections && i < count; ++i)
        printf("section %lld:   \"%s\" at %llu length %llu\n", (long long)i, sections[i].name,
               (unsigned long long)sections[i].position, (unsigned long long)sections[i].length);

    FILE* out = NULL;
    if (dump && !(out = CreateDump(dump, wide ? wide[dumpArg] : NULL))) {
        fprintf(stderr, "zelk-info: cannot write %s\n", dump);
        Close(h);
        return 1;
    }
    int channels = info.channels > 0 && info.channels <= 64 ? info.channels : 1;
    const uint64_t chunk = 4096;
    void* buffer = malloc(chunk * (size_t)channels * 4);
    uint64_t total = 0, got;
    double peak = 0;
    for (;;) {
        if (useFloat) {
            got = Readf(h, (float*)buffer, chunk);
            for (uint64_t i = 0; i < got * (uint64_t)channels; ++i) {
                double v = fabs(((float*)buffer)[i]);
                if (v > peak) peak = v;
            }
            if (out) fwrite(buffer, 4, (size_t)(got * channels), out);
        } else {
            got = Reads(h, (int16_t*)buffer, chunk);
            for (uint64_t i = 0; i < got * (uint64_t)channels; ++i) {
                double v = fabs((double)((int16_t*)buffer)[i] / 32768.0);
                if (v > peak) peak = v;
            }
            if (out) fwrite(buffer, 2, (size_t)(got * channels), out);
        }
        if (got == 0) break;
        total += got;
    }
    free(buffer);
    if (out) fclose(out);
    printf("read:         %llu frames (%s), peak %.6f\n", (unsigned long long)total, useFloat ? "float" : "int16",
           peak);
    Close(h);
    return 0;
}

#ifdef _WIN32
/* Windows keeps the command line as UTF-16; main's argv would be its ANSI translation, which loses
   every character outside that code page. The options are parsed from a UTF-8 copy, and names are
   printed in UTF-8. */
static char* Narrow(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, NULL, 0, NULL, NULL);
    char* s = n > 0 ? (char*)malloc((size_t)n) : NULL;
    if (s && !WideCharToMultiByte(CP_UTF8, 0, w, -1, s, n, NULL, NULL)) s[0] = 0;
    return s;
}

int wmain(int argc, wchar_t** wargv) {
    char** argv = (char**)calloc((size_t)argc + 1, sizeof(char*));
    int rc = 1;
    if (argv) {
        int i = 0;
        while (i < argc && (argv[i] = Narrow(wargv[i])) != NULL) ++i;
        if (i == argc) rc = Run(argc, argv, wargv);
        else fprintf(stderr, "zelk-info: out of memory\n");
        while (i > 0) free(argv[--i]);
        free(argv);
    }
    return rc;
}
#else
int main(int argc, char** argv) { return Run(argc, argv, NULL); }
#endif
