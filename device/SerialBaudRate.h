#pragma once

// Line speeds outside the standard termios table (14400, 28800, ...) go through
// termios2. Kept apart because the kernel's termios2 header clashes with
// <termios.h>. Returns false with errno set when the port refuses the speed.
bool setNonStandardBaudRate(int fd, unsigned long baudRate);
