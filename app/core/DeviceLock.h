#pragma once

#include <QRecursiveMutex>

// The application's one process-wide lock around a conversation with the
// printer (the scan thread's counters-receipt-counters, status refresh,
// reports, cash operations, ANAF export). The library refuses overlapping
// operations outright instead of waiting, so the application queues its own
// conversations here. Recursive, like the critical section it stands for.
//
//   QMutexLocker locker(&DeviceLock::instance());
class DeviceLock {
  public:
    static QRecursiveMutex& instance();
};
