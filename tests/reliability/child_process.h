// Child processes for the reliability tests: the storage worker, the program itself, and the
// tools that change who runs them. Standard output is read line by line as it arrives, so a
// test knows exactly which calls had returned when it killed a child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora_test {

// The storage worker built beside the tests.
std::filesystem::path worker_path();

// argv prefix that runs a command as the unprivileged "nobody" account, so file permissions
// apply even when the tests run as root; nothing when they do not.
std::vector<std::string> as_nobody();
bool running_as_root();

struct Finished {
    int exit_code = -1;    // when it exited
    int term_signal = 0;   // when a signal ended it
    std::string out, err;  // whatever was not read line by line before
};

class ChildProcess {
public:
    // Starts argv[0] (looked up in PATH) with the given extra environment entries ("K=V").
    explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next complete line of standard output, waiting up to `timeout`; nothing on timeout
    // or at end of output.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Every line printed so far that is already readable, without waiting.
    std::vector<std::string> drain_lines();
    void kill(int sig);
    // Reads the rest of both outputs and reaps the process.
    Finished wait();

private:
    bool fill(int timeout_ms);
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_buffer_;
    bool reaped_ = false;
};

// Starts a command and waits for it to finish.
Finished run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace velmora_test
