/* The public C headers as a C program sees them. */
#include "PublicFields.h"

#include "orvan/BasketApi.h"

/* The headers leave none of their helper macros behind. */
#if defined(DORVIX_API) || defined(DORVIX_SIZE_CHECK) || defined(DIALOGS_STATIC_ASSERT)
#error "a public header leaves a helper macro defined"
#endif

static const PublicField kFields[] = {PUBLIC_FIELDS(PUBLIC_FIELD)};

const PublicField* PublicFieldsInC(size_t* count) {
    *count = sizeof kFields / sizeof kFields[0];
    return kFields;
}

size_t PublicFigureInC(int which) {
    switch (which) {
        case 0: return sizeof(DialogsCBs);
        case 1: return sizeof(DialogsI344CBs);
        case 2: return sizeof(UserAuthInt);
        case 3: return sizeof(UserAuthIntFull);
        case 4: return DIALOGS_EDIT_BUFFER_SIZE;
        case 5: return USER_AUTH_INT_FULL_SHORT_SIZE;
        case 6: return sizeof BASKET_CALLBACK_PARAMETER;
        default: return 0;
    }
}
