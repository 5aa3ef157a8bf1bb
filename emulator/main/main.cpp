// kastra-emulator: serves the emulated printer on a pseudo-terminal. Prints the
// slave device path on one line, then answers on it until SIGTERM or SIGINT
// (save one ignored when it starts, which stays ignored), until standard input
// closes, or until a hang-up fault closes the line.
// Each line on standard input queues a fault; what was taken is told on
// standard error.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "emulator/FaultLine.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/ProgrammingCommands.h"
#include "emulator/PtyEmulatorServer.h"
#include "emulator/ReceiptCommands.h"
#include "emulator/ReportCommands.h"

namespace {

constexpr int kDefaultBaud = 115200;
// A thermal head at about 150 mm/s prints a 4 mm text line in some 25 ms.
constexpr int kDefaultLineMs = 25;

struct Options {
    int baud = kDefaultBaud;
    int lineMs = kDefaultLineMs;
    std::string date;  // ddmmyy; empty: the host's clock
};

void printHelp() {
    std::printf(
        "usage: kastra-emulator [--baud N] [--print-line-ms MS] [--date DD.MM.YY]\n"
        "Serves an emulated fiscal printer on a pseudo-terminal and prints its path.\n"
        "  --baud N           pace the bytes both ways as a serial line at N baud "
        "(default %d, 0: unpaced)\n"
        "  --print-line-ms MS time the printer takes per printed line; pings are answered "
        "busy\n"
        "                     until its lines are out (default %d, 0: prints at once)\n"
        "  --date DD.MM.YY    stop the printer's clock at that day, 12:00 (default: the\n"
        "                     system's date and time)\n"
        "Faults, one a line on standard input, each for the next command unless told:\n%s",
        kDefaultBaud, kDefaultLineMs, emulator::FaultLine::help().c_str());
}

// "DD.MM.YY" as the printer writes dates, "ddmmyy"; empty when it is no day.
std::string printerDate(const std::string& text) {
    if (text.size() != 8 || text[2] != '.' || text[5] != '.') {
        return {};
    }
    std::string date = text.substr(0, 2) + text.substr(3, 2) + text.substr(6, 2);
    return emulator::ReportState::isDate(date) ? date : std::string();
}

std::optional<int> number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 10'000'000) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Fills options; returns an exit status when the program is to stop here.
std::optional<int> readOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            printHelp();
            return 0;
        }
        if (option == "--date") {
            options.date = i + 1 < argc ? printerDate(argv[++i]) : std::string();
            if (options.date.empty()) {
                std::fprintf(stderr, "kastra-emulator: --date wants a day as DD.MM.YY\n");
                return 2;
            }
            continue;
        }
        int* target = option == "--baud"            ? &options.baud
                      : option == "--print-line-ms" ? &options.lineMs
                                                    : nullptr;
        const std::optional<int> value = i + 1 < argc ? number(argv[i + 1]) : std::nullopt;
        if (target == nullptr || !value) {
            std::fprintf(stderr, "kastra-emulator: bad option '%s' (see --help)\n", argv[i]);
            return 2;
        }
        *target = *value;
        ++i;
    }
    return std::nullopt;
}

void takeFaultLine(emulator::PrinterEmulator& printer, std::string line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.find_first_not_of(" \t") == std::string::npos) {
        return;
    }
    if (line == "clear") {
        printer.clearFaults();
        std::fprintf(stderr, "kastra-emulator: faults cleared\n");
        return;
    }
    std::string error;
    if (const std::optional<emulator::Fault> fault = emulator::FaultLine::parse(line, error)) {
        printer.inject(*fault);
        std::fprintf(stderr, "kastra-emulator: took: %s\n",
                     emulator::FaultLine::describe(*fault).c_str());
    } else {
        std::fprintf(stderr, "kastra-emulator: not taken: %s: %s\n", line.c_str(), error.c_str());
    }
}

// Takes the whole lines that arrived; false once standard input is closed.
bool readFaultLines(emulator::PrinterEmulator& printer, std::string& pending) {
    char buffer[256];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
        return false;
    }
    if (count > 0) {
        pending.append(buffer, static_cast<std::size_t>(count));
    }
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        takeFaultLine(printer, pending.substr(0, end));
        pending.erase(0, end + 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> status = readOptions(argc, argv, options)) {
        return *status;
    }
    // Blocked before the server thread starts, so that only signalfd sees them.
    // One ignored when the program starts (SIGINT of a job in the background
    // of a script, say) is left as it is: a signal queued while blocked would
    // reach signalfd although it is ignored.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        struct sigaction current {};
        if (::sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler != SIG_IGN) {
            sigaddset(&signals, signalNumber);
        }
    }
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
    printer.setLinePrintTime(std::chrono::milliseconds(options.lineMs));
    if (!options.date.empty()) {
        printer.fixClock(options.date);
    }
    emulator::PtyEmulatorServer server(printer);
    server.setBaud(options.baud);
    try {
        server.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kastra-emulator: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", server.path().c_str());
    std::fflush(stdout);

    bool watchStdin = true;
    std::string pending;
    while (server.isServing()) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {watchStdin ? STDIN_FILENO : -1, POLLIN, 0}};
        // The timeout only notices a line closed by a hang-up fault.
        if (::poll(fds, 2, 200) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR) && !readFaultLines(printer, pending)) {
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
