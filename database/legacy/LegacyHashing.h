// The digests the conversion writes into legacy rows: the work-shift row hash (with the
// event log's row-hash prefix) and the user password digest. They compute the same rules as
// the work-shift and user entities, for rows of the older layout.
#pragma once

#include <string>

// The row-hash prefix of the event log, from "config.ini".
std::string RowHashPrefix();
// MD5 of the prefix and the shift's fields as stored in the older layout, dates as
// "yyyy.mm.dd"; every field is the column's text, NULL as empty.
std::string LegacyShiftHash(const std::string& prefix, const std::string fields[18]);
// The password digest of a user, as the user entity computes it.
std::string UserPasswordDigest(int id, const std::string& name, int role, const std::string& password);
