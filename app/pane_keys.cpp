/*
 * Maps keys pressed without Ctrl, Alt or Meta (Shift passes) to client actions. The pane is first
 * marked as focused, even for keys it ignores; Enter with no current row is left unhandled.
 */
#include "app/pane_keys.h"

namespace qftp {

bool PaneKey(FtpClient& client, EntryTable& entries, int pane, const QKeyEvent& key) {
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  client.PaneFocused(pane);
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      const int row = entries.CurrentRow();
      if (row < 0) return false;
      client.EntryActivated(pane, entries.SourceOf(row));
      return true;
    }
    case Qt::Key_Delete:
      client.Delete();
      return true;
    case Qt::Key_F2:
      client.Rename();
      return true;
    case Qt::Key_Backspace:
      client.GoUp(pane);
      return true;
    default:
      return false;
  }
}

}  // namespace qftp
