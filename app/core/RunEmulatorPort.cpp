#include "app/core/RunEmulatorPort.h"

#include <QtGlobal>

#include "app/core/Settings.h"

namespace {

// Touches the file only when there is a mark to clear: a user's settings.ini
// gets no key it never had.
void clearMark(Settings& settings) {
    if (!settings.GetSettingValue(RunEmulatorPort::kSettingKey).isEmpty()) {
        settings.SetSettingValue(RunEmulatorPort::kSettingKey, QString());
    }
}

}  // namespace

QString RunEmulatorPort::TakeFromEnvironment() {
    const QString port = qEnvironmentVariable(kEnvironmentVariable);
    qunsetenv(kEnvironmentVariable);
    return port;
}

QString RunEmulatorPort::ForgetAnotherRunsPort(Settings& settings, const QString& runPort) {
    const QString marked = settings.GetSettingValue(kSettingKey);
    const QString port = settings.GetSettingValue(Settings::kSerialComPort);
    if (marked.isEmpty() || (marked == port && port == runPort)) {
        return {};
    }
    if (marked != port) {
        clearMark(settings);
        return {};
    }
    // The port first: a write that fails between the two leaves the mark,
    // which names no configured port then.
    settings.SetSettingValue(Settings::kSerialComPort, QString());
    clearMark(settings);
    return port;
}

void RunEmulatorPort::StoreChosenPort(Settings& settings, const QString& port,
                                      const QString& speed) {
    const bool runsOwn = port == settings.GetSettingValue(kSettingKey);
    // The port before the mark goes: a write that fails between the two
    // leaves a mark on another port than the configured one, never the run's
    // pseudo-terminal without its mark.
    settings.SetSettingValue(Settings::kSerialComPort, port);
    settings.SetSettingValue(Settings::kSerialComSpeed, speed);
    if (!runsOwn) {
        clearMark(settings);
    }
}
