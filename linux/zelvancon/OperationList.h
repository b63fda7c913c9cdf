// The operations the client may run (ow_oplist), read from the operations
// file ("ops.ini") a line at a time: number=type,owInd,name, the three
// numbers decimal, the name the rest of the line (empty without a second
// comma). Entries keep the file's order; a lookup takes the first entry of
// an operation number.
#pragma once

#include <string>
#include <vector>

namespace zelvancon {

struct _op_converter {
    unsigned char type = 0;    // the operation type sent to the terminal
    unsigned char ind = 0;     // the operation number of the command line
    unsigned char ow_ind = 0;  // the operation's code as the terminal knows it
    std::string NAME;          // shown to the operator
};

class ow_oplist {
public:
    // Appends the entries of the file; false when it cannot be read (an
    // empty list refuses every operation).
    bool Load(const std::string& path);
    // The first entry of the operation number; null when there is none.
    const _op_converter* Find(int operation) const;

private:
    std::vector<_op_converter> entries_;
};

}  // namespace zelvancon
