// veltasetup: records where the payment libraries and their files are (the
// installation key of the registry store) and tests the terminal through the
// library named in its first field.
#include "ConfigDialog.h"
#include "platform/RegistryStore.h"

int main(int argc, char** argv) {
    platform::RegistryStore store;
    veltasetup::ConfigDialog dialog(store);
    dialog.Run(argc, argv);
    return 0;
}
