#pragma once
// A private Xvfb for one test process: started with -displayfd so that it picks a free display
// number, and killed when the object goes (or, through the parent-death signal, when the test
// process itself is killed by a timeout).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace test {

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    // Returns the display name (":N"), or an empty string when the server did not come up.
    std::string start() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return {};
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            // The number is written to fd 3, which must survive exec.
            if (fds[1] == 3) {
                fcntl(3, F_SETFD, 0);
            } else {
                dup2(fds[1], 3);
            }
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        if (pid_ > 0) number = read_line(fds[0]);
        close(fds[0]);
        if (number.empty()) {
            stop();
            return {};
        }
        display_ = ":" + number;
        return display_;
    }

    const std::string& display() const { return display_; }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // Reads up to the line feed; gives up after 30 s so that a server that never answers fails
    // the test instead of hanging it.
    static std::string read_line(int fd) {
        std::string line;
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 30000) <= 0) return {};
            char c = 0;
            if (read(fd, &c, 1) != 1) return {};
            if (c == '\n') return line;
            line += c;
        }
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace test
