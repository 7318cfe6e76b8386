// Reads out of a mapped view that survive the file shrinking under it.
#pragma once

#include <csignal>
#include <cstdint>

// Natively nothing stops another program from shrinking a mapped file, and reading
// the view past the file's new end then faults. Between BeginViewRead and
// EndViewRead such a fault at an address in [view, view + size) does not stop the
// thread: the view's pages from there on read as zeros, and EndViewRead answers
// false, so that the caller can take the file's new size and read again. Faults
// anywhere else go to the handler the host had. One record per thread at a time
// per nesting level; the record lives on the reader's stack.
struct ViewRead {
    const char* begin = nullptr;
    const char* end = nullptr;
    volatile sig_atomic_t faulted = 0;
    const char* volatile firstFault = nullptr; // where the view first read as zeros
    ViewRead* outer = nullptr;
};

void BeginViewRead(ViewRead& read, const void* view, uint64_t size);
// True when no read past the file's end happened since BeginViewRead.
bool EndViewRead(ViewRead& read);
