// Named pipes for tests (native only): a FIFO nobody writes to, and a guard that frees a call
// blocked on one, so that a regression fails instead of hanging the test run.
#pragma once

#if !defined(_WIN32)
#include <functional>
#include <string>

namespace testing_support {

bool MakeFifo(const std::string& path);

// Runs call on a thread of its own. When it has not returned within the given time, a writer
// keeps opening and closing the FIFO, which lets a blocked open or read go on. True when the
// call returned in time.
bool ReturnsPromptly(const std::string& fifo, const std::function<void()>& call, int seconds = 10);

} // namespace testing_support
#endif
