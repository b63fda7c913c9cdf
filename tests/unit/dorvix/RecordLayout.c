/* The public header as a C program sees it: the size checks of the header
 * hold for the C compiler too, and the offsets it computes are handed to the
 * C++ tests to compare. */
#include "orvan/Dorvix.h"

size_t DorvixCOffset(int which) {
    switch (which) {
        case 0: return sizeof(UserAuthInt);
        case 1: return offsetof(UserAuthInt, enc_data);
        case 2: return sizeof(UserAuthIntFull);
        case 3: return offsetof(UserAuthIntFull, loyalty_code);
        case 4: return offsetof(UserAuthIntFull, qr_pay_sys_type);
        default: return 0;
    }
}
