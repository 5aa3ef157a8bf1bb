// What one exchange with the printer costs the library, next to what the
// same bytes cost on the wire at 115200 baud (10 bits a byte on the line).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "device/CFG.h"
#include "device/CommandEngine.h"
#include "device/SerialChannel.h"
#include "emulator/EmulatorChannel.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/PtyEmulatorServer.h"

namespace {

constexpr double kWireBitsPerSecond = 115200.0;
constexpr double kBitsPerByte = 10.0;

// A data command answered by a data message of three fields: a typical read.
const wchar_t* const kCommand =
    L"\x6E"
    L"3ReadDailyAvailableAmounts*&0";

void answerReads(emulator::PrinterEmulator& printer) {
    printer.on(0x6E, [](const emulator::CommandRequest&, emulator::PrinterState&) {
        return emulator::Answer::fields({"P", "1234.50", "0.00", "17.25"});
    });
}

// Bytes on the line for one exchange: the frame out and the answer back.
double wireMicroseconds(std::size_t bytes) {
    return static_cast<double>(bytes) * kBitsPerByte / kWireBitsPerSecond * 1e6;
}

using Clock = std::chrono::steady_clock;

// Prints the exchange's time next to the wire time of its bytes.
void report(benchmark::State& state, std::size_t lineBytes, Clock::duration elapsed) {
    const double wire = wireMicroseconds(lineBytes);
    const double perExchange =
        std::chrono::duration<double, std::micro>(elapsed).count() /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["line_bytes"] = static_cast<double>(lineBytes);
    state.counters["wire_us_115200"] = wire;
    state.counters["exchange_us"] = perExchange;
    state.counters["pct_of_wire"] = 100.0 * perExchange / wire;
}

// Sends the read once per iteration; the time the whole loop took.
Clock::duration runExchanges(benchmark::State& state, CommandEngine& engine) {
    AnswerParts parts;
    const auto start = Clock::now();
    for (auto _ : state) {
        const wchar_t* command = kCommand;
        if (engine.sendCommandToDevice(command, parts) != CommandEngine::kSuccess) {
            state.SkipWithError(engine.getExceptionString());
            break;
        }
        benchmark::DoNotOptimize(parts.data());
    }
    return Clock::now() - start;
}

// The library's own work for one exchange (build the frame, check and cut the
// answer), with the printer answering in process. The emulator's work is
// counted too, so this is an upper bound of the library's share.
void BM_ExchangeInProcess(benchmark::State& state) {
    CFG::resetToDefaults();
    emulator::PrinterEmulator printer;
    answerReads(printer);
    auto channel = std::make_unique<emulator::EmulatorChannel>(printer);
    emulator::EmulatorChannel* wire = channel.get();
    CommandEngine engine{DeviceCommunicator(std::move(channel))};
    const auto elapsed = runExchanges(state, engine);
    std::size_t lineBytes = 0;
    if (!wire->writes().empty()) {
        lineBytes = wire->writes().back().size();
    }
    // The answer: STX LEN NBL CMD, the data, CS1 CS2 ETX.
    lineBytes += 7 + std::strlen("P;1234.50;0.00;17.25;");
    report(state, lineBytes, elapsed);
}
BENCHMARK(BM_ExchangeInProcess);

// One whole round trip through the real serial channel and a pseudo-terminal.
void BM_RoundTripOverPseudoTerminal(benchmark::State& state) {
    CFG::resetToDefaults();
    emulator::PrinterEmulator printer;
    answerReads(printer);
    emulator::PtyEmulatorServer server(printer);
    server.start();
    std::strncpy(CFG::SERIAL_PORT, server.path().c_str(), sizeof CFG::SERIAL_PORT - 1);
    CommandEngine engine{DeviceCommunicator(std::make_unique<SerialChannel>())};
    const auto elapsed = runExchanges(state, engine);
    engine.disconnectDevice();
    server.stop();
    report(state, 8 + 7 + std::strlen("P;1234.50;0.00;17.25;"), elapsed);
}
BENCHMARK(BM_RoundTripOverPseudoTerminal)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
