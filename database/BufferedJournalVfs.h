// An SQLite file layer over the default one that gathers the small writes SQLite makes to a
// rollback journal (page number, page, checksum: three calls a page) into large ones.
#pragma once

// The name to open a connection with; the layer is registered on the first call. Journal bytes
// reach the operating system before SQLite syncs the journal, reads it back, measures or
// truncates it, and before any other file is written, so what a killed process leaves on disk
// is what SQLite alone would have left.
const char* BufferedJournalVfsName();
