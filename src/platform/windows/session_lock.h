// Is the session locked, or its screen saver running?
#pragma once

namespace eg::win32 {

// Any thread. The locked session's input desktop (the sign-in screen) is
// closed to programs, so failing to open it means locked; a failure of
// either question answers false.
bool session_locked();

}  // namespace eg::win32
