// Operation presets from "params.json", found by the INI search: the first
// object of the top-level array whose "op_type" is the operation number in
// decimal gives "qr_pay_sys_name" and "qr_pay_sys_type". A missing file,
// unreadable JSON or no matching object leaves the tags unchanged.
#pragma once

class Tags;

void LoadOperationPresets(int operation, Tags& tags);
