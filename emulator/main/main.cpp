// kastra-emulator: serves the emulated printer on a pseudo-terminal. Prints the
// slave device path on one line, then answers on it until SIGTERM or SIGINT,
// until standard input closes, or until a hang-up fault closes the line.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "emulator/PrinterEmulator.h"
#include "emulator/PtyEmulatorServer.h"
#include "emulator/ProgrammingCommands.h"
#include "emulator/ReceiptCommands.h"
#include "emulator/ReportCommands.h"

namespace {

bool stdinClosed() {
    char buffer[256];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    return count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN);
}

}  // namespace

int main() {
    // Blocked before the server thread starts, so that only signalfd sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        std::perror("pthread_sigmask");
        return 1;
    }
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("signalfd");
        return 1;
    }

    emulator::PrinterEmulator printer;
    emulator::installReceiptCommands(printer);
    emulator::installReportCommands(printer);
    emulator::installProgrammingCommands(printer);
    emulator::PtyEmulatorServer server(printer);
    try {
        server.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kastra-emulator: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", server.path().c_str());
    std::fflush(stdout);

    bool watchStdin = true;
    while (server.isServing()) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {watchStdin ? STDIN_FILENO : -1, POLLIN, 0}};
        // The timeout only notices a line closed by a hang-up fault.
        if (::poll(fds, 2, 200) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR) && stdinClosed()) {
            break;
        }
        if (fds[1].revents & POLLNVAL) {
            watchStdin = false;
        }
    }
    server.stop();
    ::close(signalFd);
    return 0;
}
