/*
 * Sets any line speed on a serial port through termios2 and keeps its other settings. Builds
 * without TCGETS2 and BOTHER fail with EINVAL.
 */
#include "device/SerialBaudRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <cerrno>

bool setNonStandardBaudRate(int fd, unsigned long baudRate) {
#if defined(TCGETS2) && defined(BOTHER)
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    // Both speed fields are cleared so that BOTHER makes the kernel use c_ispeed and c_ospeed.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = static_cast<speed_t>(baudRate);
    settings.c_ospeed = static_cast<speed_t>(baudRate);
    return ioctl(fd, TCSETS2, &settings) == 0;
#else
    (void)fd;
    (void)baudRate;
    errno = EINVAL;
    return false;
#endif
}
