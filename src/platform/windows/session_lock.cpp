// The lock screen and the screen saver.
#include "platform/windows/session_lock.h"

#include <windows.h>

namespace eg::win32 {

bool session_locked() {
  BOOL saver = FALSE;
  if (SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &saver, 0) && saver) return true;
  HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_SWITCHDESKTOP);
  if (!input) return GetLastError() == ERROR_ACCESS_DENIED;
  CloseDesktop(input);
  return false;
}

}  // namespace eg::win32
