"""How an operation ended, in the words a till branches on.

The libraries report an operation as a number: the terminal's response code
(0 approved, any other it sends declined), two codes of their own
(``include/orvan/ResponseCodes.h``) and a negative number when the operation
could not be run at all. :class:`Outcome` names each case, so that a till
needs none of the numbers.
"""

from __future__ import annotations

import enum

__all__ = ["Outcome", "RC_APPROVED", "RC_NOT_COMPLETED", "RC_NO_ANSWER"]

RC_APPROVED = 0
# The terminal approved, but the operation was cut off before the terminal
# ended it; the next operation begins with its cancellation.
RC_NOT_COMPLETED = 998
# The terminal never delivered a result.
RC_NO_ANSWER = 999


class Outcome(str, enum.Enum):
    """How an operation ended (compares equal to its text)."""

    #: The terminal approved the operation and ended it.
    APPROVED = "approved"
    #: The terminal declined the operation (its response code says why).
    DECLINED = "declined"
    #: The terminal approved, then the line dropped or the terminal fell
    #: silent before it ended the operation: it is cancelled on the terminal
    #: before the next operation, so nothing was paid.
    NOT_COMPLETED = "not_completed"
    #: The terminal never delivered a result.
    NO_ANSWER = "no_answer"
    #: The operation could not be run (no terminal, a bad setting).
    FAILED = "failed"

    def __str__(self) -> str:
        return self.value

    @classmethod
    def of_code(cls, code: int) -> "Outcome":
        """The outcome of the libraries' result ``code``."""
        if code < 0:
            return cls.FAILED
        if code == RC_APPROVED:
            return cls.APPROVED
        if code == RC_NOT_COMPLETED:
            return cls.NOT_COMPLETED
        if code == RC_NO_ANSWER:
            return cls.NO_ANSWER
        return cls.DECLINED
