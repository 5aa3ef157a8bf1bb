/*
 * Searches every port-speed pair in run(), calling the probe for each, reporting every attempt
 * through progress and stopping at the first pair that answers.
 */
#include "app/core/ThreadDetectFiscalDevice.h"

#include <stdexcept>

#include "app/core/TKastraCashRegister.h"

ThreadDetectFiscalDevice::Probe ThreadDetectFiscalDevice::cashRegisterProbe() {
    // SetConnection's own result is not used. Only its std::invalid_argument for a non-numeric
    // speed ends the attempt early; otherwise TestConnectionFast decides.
    return [](const QString& port, const QString& speed, QString& error) {
        QString setError;
        try {
            TKastraCashRegister::SetConnection(port, speed, setError);
        } catch (const std::invalid_argument& e) {
            error = QString::fromUtf8(e.what());
            return false;
        }
        return TKastraCashRegister::TestConnectionFast(error);
    };
}

ThreadDetectFiscalDevice::ThreadDetectFiscalDevice(QStringList ports, QStringList speeds,
                                                   Probe probe, QObject* parent)
    : QThread(parent),
      FPorts(std::move(ports)),
      FSpeeds(std::move(speeds)),
      FProbe(std::move(probe)) {}

void ThreadDetectFiscalDevice::run() {
    // The maximum is the number of port-speed pairs: 2 ports and 3 speeds give 6, and value counts
    // attempts from 1 up to it.
    emit progressStarted(int(FPorts.size() * FSpeeds.size()));
    // Reset so that a run which finds nothing reports false.
    FFound = false;
    int value = 0;
    for (const QString& port : FPorts) {
        FCurrentCom = port;
        // Printers mostly run at their fastest speed; try that first.
        for (qsizetype s = FSpeeds.size() - 1; s >= 0 && !isInterruptionRequested(); --s) {
            FCurrentSpeed = FSpeeds[s];
            ++value;
            emit progress(port, FCurrentSpeed, kTrying, value);
            QString error;
            if (FProbe(port, FCurrentSpeed, error)) {
                emit progress(port, FCurrentSpeed, kFound, value);
                FFound = true;
                emit found(port, FCurrentSpeed);
                // No later speed or port is tried, and CurrentCom and CurrentSpeed keep the pair
                // that answered.
                return;
            }
            emit progress(port, FCurrentSpeed, error, value);
        }
        // Without this check the remaining ports would still be walked, each setting FCurrentCom
        // without making an attempt.
        if (isInterruptionRequested()) {
            return;
        }
    }
}
