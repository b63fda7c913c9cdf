/* Response codes the libraries give of their own, before the installation's
 * rc_conv.ini converts them (the terminal's own codes pass as it sends them:
 * 0 approved, anything else declined or failed).
 *
 * ORVAN_RC_NO_ANSWER: the terminal never delivered a result: the operation
 * was not reached, not begun, or cut off before the terminal stored a code.
 *
 * ORVAN_RC_NOT_COMPLETED: the terminal approved, but the operation was cut
 * off (the line dropped, the terminal fell silent) before the terminal ended
 * it. With the last-operation guard on and CANCEL_LAST_OP_AUTO set, the
 * terminal's cancellation of its last operation reverses it before the next
 * operation runs, so it is not an approval: nothing was paid. */
#ifndef ORVAN_RESPONSE_CODES_H
#define ORVAN_RESPONSE_CODES_H

enum {
    ORVAN_RC_APPROVED = 0,
    ORVAN_RC_NOT_COMPLETED = 998,
    ORVAN_RC_NO_ANSWER = 999
};

#endif
