#include "app/station/run_launcher.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarvex {

namespace {

// A start is the stderr file and the arguments, each ended by a NUL; longer ones take the
// classic start.
constexpr std::size_t kMessageMax = 64 * 1024;
// How long a start waits for the launcher's answer (it answers right after its fork).
constexpr int kAnswerMs = 5000;
// The signals of the terminal and of a stop: they are the station's to decide on.
constexpr std::array<int, 5> kStationSignals = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE};

std::unique_ptr<RunLauncher> g_launcher;

bool sendText(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

// One datagram with room for one descriptor as SCM_RIGHTS: the run's unit-data descriptor,
// which a run forked from the launcher cannot inherit otherwise.
struct FdMessage {
    iovec part;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr header{};

    FdMessage(char* data, std::size_t size) : part{data, size} {
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
    }
    FdMessage(const FdMessage&) = delete; // the header points into this object
};

// A start message, with `passFd` (when not -1) riding along.
bool sendStart(int fd, const std::string& text, int passFd) {
    if (passFd < 0)
        return sendText(fd, text);
    FdMessage message(const_cast<char*>(text.data()), text.size());
    cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &passFd, sizeof(int));
    return ::sendmsg(fd, &message.header, MSG_NOSIGNAL) == ssize_t(text.size());
}

// Receives one start message into `buffer`; the descriptor that came with it, or -1.
ssize_t receiveStart(int fd, std::vector<char>& buffer, int& passedFd) {
    passedFd = -1;
    FdMessage message(buffer.data(), buffer.size());
    const ssize_t n = ::recvmsg(fd, &message.header, MSG_CMSG_CLOEXEC);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message.header); c; c = CMSG_NXTHDR(&message.header, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&passedFd, CMSG_DATA(c), sizeof(int));
    return n;
}

// The run names its unit-data descriptor by number: the number it has in the launcher.
void renameUnitDataFd(std::vector<std::string>& words, int passedFd) {
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "--unit-data-fd")
            words[i + 1] = std::to_string(passedFd);
}

// In the forked run: the process as a QProcess start makes it (its own process group, stdin
// and stdout /dev/null, stderr into its file, the signals as they were), then the program.
[[noreturn]] void becomeRun(RunEntry entry, int stderrFd, std::vector<std::string>& argvWords) {
    for (const int signal : kStationSignals)
        std::signal(signal, SIG_DFL);
    std::signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    // Its command line is still the station's (nothing was executed): the name that process
    // lists show says what it is.
    ::prctl(PR_SET_NAME, "zarvex-run", 0, 0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
        ::dup2(stderrFd, STDERR_FILENO) < 0)
        ::_exit(127);
    ::close(null);
    ::close(stderrFd);
    std::vector<char*> argv;
    for (std::string& word : argvWords)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = int(argvWords.size());
    const int status = entry(argc, argv.data());
    // The run has closed its files and written its record; the station's objects that came
    // with the fork are not torn down one by one (a tenth of a run's CPU went into that).
    std::fflush(nullptr);
    ::_exit(status);
}

// Ends of runs: "X PID STATUS" (the raw wait status), one message each.
void reportEnds(int fd) {
    int status = 0;
    for (pid_t pid = ::waitpid(-1, &status, WNOHANG); pid > 0; pid = ::waitpid(-1, &status, WNOHANG))
        sendText(fd, "X " + std::to_string(pid) + " " + std::to_string(status));
}

// One start: "P PID", or "E ERRNO" when the stderr file cannot be made or the fork fails.
void launch(int fd, int signalFd, RunEntry entry, const char* data, std::size_t size, int passedFd) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < size;) {
        const std::size_t end = std::string_view(data + at, size - at).find('\0');
        if (end == std::string_view::npos)
            break;
        words.emplace_back(data + at, end);
        at += end + 1;
    }
    // The launcher keeps no run's descriptor: the run has its own copy after the fork.
    struct PassedFd {
        int fd;
        ~PassedFd() {
            if (fd >= 0)
                ::close(fd);
        }
    } passed{passedFd};
    if (words.size() < 3) {
        sendText(fd, "E " + std::to_string(EINVAL));
        return;
    }
    if (passedFd >= 0)
        renameUnitDataFd(words, passedFd);
    const int stderrFd = ::open(words[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (stderrFd < 0) {
        sendText(fd, "E " + std::to_string(errno));
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fd); // the station sees the launcher go only when no run holds its socket
        ::close(signalFd);
        std::vector<std::string> argvWords(words.begin() + 1, words.end());
        becomeRun(entry, stderrFd, argvWords);
    }
    const int forkError = errno;
    ::close(stderrFd);
    sendText(fd, pid > 0 ? "P " + std::to_string(pid) : "E " + std::to_string(forkError));
}

// The launcher's life: starts runs on request and reports their ends, until the station's
// end of the socket closes.
[[noreturn]] void serve(int fd, RunEntry entry) {
    for (const int signal : kStationSignals)
        std::signal(signal, SIG_IGN);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child, nullptr);
    const int signalFd = ::signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0)
        ::_exit(1); // the station's start finds no answer and starts its runs itself
    std::vector<char> buffer(kMessageMax);
    for (;;) {
        std::array<pollfd, 2> fds = {pollfd{fd, POLLIN, 0}, pollfd{signalFd, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            while (::read(signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
            }
            reportEnds(fd);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            int passedFd = -1;
            const ssize_t n = receiveStart(fd, buffer, passedFd);
            if (n <= 0)
                break; // the station has gone
            launch(fd, signalFd, entry, buffer.data(), std::size_t(n), passedFd);
        }
    }
    ::_exit(0);
}

} // namespace

RunLauncher* RunLauncher::forkLauncher(RunEntry entry) {
    std::array<int, 2> pair{};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.data()) != 0)
        return nullptr;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        return nullptr;
    }
    if (pid == 0) {
        ::close(pair[0]);
        serve(pair[1], entry);
    }
    ::close(pair[1]);
    g_launcher.reset(new RunLauncher(pair[0]));
    g_launcher->pid_ = pid;
    return g_launcher.get();
}

RunLauncher* RunLauncher::current() {
    return g_launcher.get();
}

RunLauncher::RunLauncher(int fd) : fd_(fd) {}

RunLauncher::~RunLauncher() {
    if (fd_ >= 0)
        ::close(fd_);
    // The launcher ends as soon as it sees the socket close; waiting for it counts its runs'
    // CPU time in this process's children, as a QProcess child's would be. A launcher that
    // does not end (stopped) is not waited for long.
    for (int tries = 0; pid_ > 0 && tries < 200; ++tries) {
        if (::waitpid(pid_t(pid_), nullptr, WNOHANG) != 0)
            break;
        ::usleep(10000);
    }
}

void RunLauncher::watch() {
    if (notifier_ || fd_ < 0 || !QCoreApplication::instance())
        return;
    // The application deletes the notifier with itself: it must not outlive the event loop.
    notifier_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read, QCoreApplication::instance());
    connect(notifier_, &QSocketNotifier::activated, this, &RunLauncher::readMessages);
}

bool RunLauncher::receive(QByteArray& message, int timeoutMs) {
    pollfd fds{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&fds, 1, timeoutMs) <= 0)
        return false;
    std::array<char, 128> buffer{};
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n <= 0)
        return false;
    message = QByteArray(buffer.data(), qsizetype(n));
    return true;
}

std::optional<qint64> RunLauncher::start(const QStringList& args, const QString& stderrPath, QString& error,
                                         int passFd) {
    if (fd_ < 0) {
        error = "the run launcher has gone";
        return std::nullopt;
    }
    watch();
    std::string message =
        stderrPath.toStdString() + '\0' + QCoreApplication::applicationFilePath().toStdString() + '\0';
    for (const QString& arg : args)
        message += arg.toStdString() + '\0';
    if (message.size() > kMessageMax) {
        error = "the run's command line is too long for the run launcher";
        return std::nullopt;
    }
    if (!sendStart(fd_, message, passFd)) {
        lose();
        error = "the run launcher has gone";
        return std::nullopt;
    }
    QByteArray reply;
    while (receive(reply, kAnswerMs)) {
        if (reply.startsWith("X ")) {
            pending_.push_back(reply); // taken on the next turn of the event loop
            QMetaObject::invokeMethod(this, &RunLauncher::readMessages, Qt::QueuedConnection);
            continue;
        }
        bool ok = false;
        const qint64 value = reply.mid(2).toLongLong(&ok);
        if (reply.startsWith("P ") && ok && value > 0)
            return value;
        error = QString("the run launcher could not start the run: ") +
                (reply.startsWith("E ") && ok ? std::strerror(int(value)) : "no answer");
        return std::nullopt;
    }
    lose();
    error = "the run launcher did not answer";
    return std::nullopt;
}

void RunLauncher::readMessages() {
    while (!pending_.empty()) {
        const QByteArray message = pending_.front();
        pending_.pop_front();
        take(message);
    }
    QByteArray message;
    while (fd_ >= 0) {
        pollfd fds{fd_, POLLIN, 0};
        if (::poll(&fds, 1, 0) <= 0)
            return;
        if (!receive(message, 0)) {
            lose();
            return;
        }
        take(message);
    }
}

void RunLauncher::take(const QByteArray& message) {
    const QList<QByteArray> words = message.split(' ');
    if (words.size() != 3 || words[0] != "X")
        return;
    const qint64 pid = words[1].toLongLong();
    const int status = words[2].toInt();
    if (WIFEXITED(status))
        emit ended(pid, WEXITSTATUS(status), false);
    else if (WIFSIGNALED(status))
        emit ended(pid, WTERMSIG(status), true);
}

void RunLauncher::lose() {
    if (notifier_)
        notifier_->setEnabled(false);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace zarvex
