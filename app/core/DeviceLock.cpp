/*
 * Hands out one function-local static recursive mutex, created on first use.
 */
#include "app/core/DeviceLock.h"

QRecursiveMutex& DeviceLock::instance() {
    static QRecursiveMutex lock;
    return lock;
}
