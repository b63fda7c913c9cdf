// How far the terminal got with the operation, as its "INFO:" codes and
// "ENDTR" tell; it decides what a caller's stop request answers.
#pragma once

enum class OperationPhase { Unknown, NotBegun, Running, Ended };
