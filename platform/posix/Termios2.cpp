// The custom-rate interface (struct termios2, BOTHER) comes from the kernel's
// <asm/termbits.h>, whose struct termios and constants collide with glibc's
// <termios.h>. This file must therefore never include <termios.h> (directly or
// through another header); SerialDevice.cpp does the rest of the line set-up
// with glibc and calls in here only for the speed.
#include "platform/Termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform::termios2 {

bool SetSpeed(int fd, unsigned speed) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = speed;
    tio.c_ospeed = speed;
    return ioctl(fd, TCSETS2, &tio) == 0;
}

bool GetSpeed(int fd, unsigned* speed) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // The kernel fills c_ospeed for constant rates too.
    *speed = tio.c_ospeed;
    return true;
}

}  // namespace platform::termios2
