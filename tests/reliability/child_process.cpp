/*
 * Starts a program as a child process with its standard output and error piped back and its
 * standard input read from /dev/null, then lets a test read its output line by line or wait for it
 * to end. The constructor spawns the child. read_line and drain_lines take standard output through
 * fill into a buffer held by the object. wait drains both pipes, reaps the child, and returns the
 * exit status with all collected output, including output not yet taken as lines. The destructor
 * kills and reaps a child that wait has not reaped, and as_nobody gives a command prefix that
 * switches a root run to uid and gid 65534.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Holds this process's environment, which is copied into the child's.
extern char** environ;

namespace velmora_test {

std::filesystem::path worker_path() {
    return VELMORA_WORKER_PATH;
}

std::vector<std::string> as_nobody() {
    if (!running_as_root()) {
        return {};  // permissions already apply to this account
    }
    // The leak checker's suppression file may sit where nobody cannot read it; the worker needs
    // none, so it runs with the checker's defaults.
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "env", "-u", "LSAN_OPTIONS"};
}

bool running_as_root() {
    return geteuid() == 0;
}

// Both pipes are O_CLOEXEC, so the child keeps only the copies duplicated onto descriptors 1 and
// 2.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> env_storage;
    for (char** e = environ; *e != nullptr; ++e) {
        env_storage.emplace_back(*e);
    }
    // The extra entries are appended after the inherited ones rather than merged with them.
    env_storage.insert(env_storage.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_storage) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    // posix_spawnp searches PATH for args[0], so the first argument may be a bare name such as
    // setpriv.
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends so that its reads see end of file once the child's copies
    // close.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (rc != 0) {
        close(out_fd_);
        close(err_fd_);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
}

// If wait never ran, the child is killed and then reaped so it does not remain as a zombie.
ChildProcess::~ChildProcess() {
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) {
        close(out_fd_);
    }
    if (err_fd_ >= 0) {
        close(err_fd_);
    }
}

// Reads what standard output has; false at end of output or when nothing came in time.
bool ChildProcess::fill(int timeout_ms) {
    if (out_fd_ < 0) {
        return false;
    }
    pollfd p{out_fd_, POLLIN, 0};
    // A timeout of 0 returns at once; no data or a poll error both yield false.
    if (poll(&p, 1, timeout_ms) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = read(out_fd_, buffer, sizeof buffer);
    // A result of 0 means end of output; the descriptor is closed and set to -1, so later calls
    // return false at once.
    if (n <= 0) {
        close(out_fd_);
        out_fd_ = -1;
        return false;
    }
    out_buffer_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Returns the next complete line without its newline, leaving a trailing partial line buffered:
// with "a\nb" buffered, it returns "a" and keeps "b".
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (const auto nl = out_buffer_.find('\n'); nl != std::string::npos) {
            std::string line = out_buffer_.substr(0, nl);
            out_buffer_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is recomputed on each pass, and a passed deadline ends the wait.
        if (left.count() < 0 || !fill(static_cast<int>(left.count()))) {
            return std::nullopt;
        }
    }
}

// Reads all that is available now without waiting, then splits off every complete line; a final
// line with no newline stays buffered.
std::vector<std::string> ChildProcess::drain_lines() {
    while (fill(0)) {
    }
    std::vector<std::string> lines;
    while (auto line = read_line(std::chrono::milliseconds(0))) {
        lines.push_back(*line);
    }
    return lines;
}

void ChildProcess::kill(int sig) {
    ::kill(pid_, sig);
}

// Reads both pipes until each reaches end of file, so a child writing a lot to either one is not
// left blocked before waitpid.
Finished ChildProcess::wait() {
    Finished result;
    std::string err;
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        // An EINTR from poll loops again; other poll errors stop reading.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_fd_ : err_fd_;
            if (fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fd);
                fd = -1;
            } else {
                (i == 0 ? out_buffer_ : err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    // Sets only the exit code or only the signal; the other keeps the default from Finished.
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.term_signal = WTERMSIG(status);
    }
    // out also includes anything read earlier that read_line did not take.
    result.out = std::move(out_buffer_);
    result.err = std::move(err);
    return result;
}

// Spawns the program and blocks until it ends, returning its status and both outputs.
Finished run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    ChildProcess child(argv, env);
    return child.wait();
}

}  // namespace velmora_test
