#include "support/fifo.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace testing_support {

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool ReturnsPromptly(const std::string& fifo, const std::function<void()>& call, int seconds) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread runner([call, done] {
        call();
        done->set_value();
    });
    const bool inTime = finished.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    for (int i = 0; i < 300 && finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    if (finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready) runner.join();
    else runner.detach(); // still stuck: the test fails, and the process ends with it
    return inTime;
}

} // namespace testing_support
#endif
