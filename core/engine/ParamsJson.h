// Operation presets from "params.json", found by the INI search: the first
// object of the top-level array whose "op_type" is the operation number in
// decimal gives "qr_pay_sys_name" and "qr_pay_sys_type". A missing file,
// unreadable JSON or no matching object gives none.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The presets of the operation as name and value, in the file's order.
std::vector<std::pair<std::string, std::string>> OperationPresets(int operation);
