// Test seam under SQLite: a file layer over the default one that makes writes fail with a chosen
// SQLite error, as a full disk or a failing drive does, from a chosen write on (and until
// cleared) or at that one write only. It counts the writes it lets through, so a test can find
// how many writes an operation makes and then fail each of them in turn.
#pragma once

namespace faultvfs {

// The name to open a connection with; the layer is registered on the first call.
const char* Name();
// Makes the layer the default of the process, for connections the code under test opens itself.
void MakeDefault();

// From the nth write (1: the next) on, every write, sync and truncate fails with `error`
// (SQLITE_FULL, SQLITE_IOERR_WRITE, ...) until Clear; with once, only the nth write fails.
void FailFrom(int nth, int error, bool once = false);
// Writes go through again; the count starts from 0.
void Clear();
// Writes let through since the last Clear or FailFrom.
int Writes();
// Writes refused since the last Clear or FailFrom.
int Refused();

}  // namespace faultvfs
