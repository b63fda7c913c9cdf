// Line speeds in plain bit/s through the kernel's custom-rate interface.
//
// Only this interface can set a speed that has no Bxxx constant (250000,
// 31250, ...). Its declarations clash with glibc's <termios.h>, so the code
// lives in Termios2.cpp, which includes the kernel header and nothing of
// glibc's terminal interface; callers see only these two functions.
#pragma once

namespace platform::termios2 {

// Sets input and output speed of the open terminal fd to speed bit/s, leaving
// every other line setting as it is. False (errno set) when the driver
// refuses.
bool SetSpeed(int fd, unsigned speed);

// Reads the output speed of the open terminal fd in bit/s, whether it was set
// by constant or as a custom rate. False (errno set) on failure.
bool GetSpeed(int fd, unsigned* speed);

}  // namespace platform::termios2
