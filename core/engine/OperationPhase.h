// The stages of an operation as the terminal reports them, shared by the
// session and the handlers that learn of them.
#pragma once

enum class OperationPhase { Unknown, NotBegun, Running, Ended };
