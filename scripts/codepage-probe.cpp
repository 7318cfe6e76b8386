// Measures the Windows best-fit behaviour of code pages 1252 and 437: for every BMP character that
// WideCharToMultiByte converts without the default character, prints "codepage hex-char hex-byte".
// Cross-build with x86_64-w64-mingw32-g++-posix -static and run on the Windows target (or Wine);
// scripts/gen-codepage-tables.py turns the output into the native layer's tables.
#include <windows.h>
#include <stdio.h>

int main() {
    const UINT pages[] = {1252, 437};
    for (UINT cp : pages) {
        for (unsigned u = 0; u < 0x10000; ++u) {
            if (u >= 0xD800 && u < 0xE000) continue;
            wchar_t w = static_cast<wchar_t>(u);
            char out[4];
            BOOL used = FALSE;
            int n = WideCharToMultiByte(cp, 0, &w, 1, out, sizeof out, NULL, &used);
            if (n == 1 && !used) printf("%u %04X %02X\n", cp, u, static_cast<unsigned char>(out[0]));
        }
    }
    return 0;
}
