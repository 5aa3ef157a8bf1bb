#pragma once

#include <QString>

class Settings;

// The pseudo-terminal of the printer emulator that scripts/run starts when no
// printer is configured. The run stores it in settings.ini as the serial port
// and, beside it, under kSettingKey, as its emulator's, and names it to the
// application it starts in the environment (kEnvironmentVariable). The
// pseudo-terminal lives only as long as the run: afterwards the system gives
// its number to the next program that asks for a terminal, so no other start
// of the application may open it. Nothing depends on the run's end: a run
// ended by SIGKILL leaves the mark in place like any other.
class RunEmulatorPort {
  public:
    static inline const QString kSettingKey = QStringLiteral("EmulatorComPort");
    static constexpr const char* kEnvironmentVariable = "KASTRA_RUN_EMULATOR_PORT";

    // The port the run that started this process named, or empty. It is
    // removed from the environment: a program started from here (the restart
    // after an update) outlives the run and must not take it for its own.
    static QString TakeFromEnvironment();

    // When the configured port is marked as a run's emulator's and `runPort`
    // is not that port, forgets it: the port and the mark are cleared in
    // `settings`, and the forgotten port is returned. Otherwise returns empty;
    // a mark left on another port than the configured one (a port set by hand
    // since) is cleared then. Opens nothing either way. Throws what
    // Settings::SetSettingValue throws; the port is cleared in memory first.
    static QString ForgetAnotherRunsPort(Settings& settings, const QString& runPort);

    // Stores the port and speed the operator chose. A port chosen by hand is
    // the operator's, the mark goes; only the run's own emulator, found again
    // by detection or kept on the connection page, keeps it, so that it is
    // never taken for a choice by itself.
    static void StoreChosenPort(Settings& settings, const QString& port, const QString& speed);
};
