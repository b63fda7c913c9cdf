/* A C cash register linked against libdorvix.so: one purchase of 10.00 RUB
 * through the handle-based calls of orvan/Dorvix.h. Prints the response
 * code; exit 0 when the purchase was approved. */
#include <stdio.h>
#include <string.h>

#include "orvan/Dorvix.h"

int main(void) {
    char code[8];
    int length;
    int result;
    ZelvanHandle handle = CreateZelvan();
    if (!handle) {
        fputs("no API object\n", stderr);
        return 2;
    }
    ZelvanSet(handle, "amount", "1000", -1);
    ZelvanSet(handle, "currency", "643", -1);
    result = ZelvanRun(handle, 1);
    length = ZelvanGet(handle, "response_code", code, (int)sizeof code - 1);
    code[length > 0 ? length : 0] = '\0';
    printf("result %d response code %s\n", result, code);
    DeleteZelvan(handle);
    return result == 0 && strcmp(code, "000") == 0 ? 0 : 1;
}
