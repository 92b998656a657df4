// Is the session locked? Asked of the session's screen saver on the session
// bus and, where logind runs, of the session's lock hint on the system bus.
#pragma once

namespace eg::gtk {

// Any thread; false when neither service answers.
bool session_locked();

}  // namespace eg::gtk
