#pragma once

// A modal message dialog for what ends the program before its windows are of use: a start that
// failed, or a launch that met a running instance it cannot reach. Started from a menu, a
// program has no terminal, and its standard error reaches no one.

#include <string>

namespace quillon::shell {

enum class MessageKind { Error, Info };

// Shows `headline` (and `detail` under it, when not empty) with a Close button, titled
// `title`, and returns once the user has closed it. Main thread. Opens the display itself when
// the toolkit has not been started yet; without a display it returns at once.
void show_message_dialog(MessageKind kind, const std::string& title, const std::string& headline,
                         const std::string& detail);

} // namespace quillon::shell
