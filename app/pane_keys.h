// The keys of a pane's entry list: Enter opens the current entry (a directory is entered, a file
// viewed), Delete deletes, F2 renames, Backspace goes up to the parent directory. (F5, which lists
// again, is the window's: it works wherever the focus is.)
#pragma once

#include <QKeyEvent>

#include "app/entry_table.h"
#include "client/ftp_client.h"

namespace qftp {

// Acts on `key` pressed in pane `pane`'s entry list; false when the key is not one of these.
bool PaneKey(FtpClient& client, EntryTable& entries, int pane, const QKeyEvent& key);

}  // namespace qftp
