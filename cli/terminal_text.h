#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Text from a page, an address, a name or a rule set, made fit for tarnwick-cli's output, on a
// terminal or not (a pipe or a file stands in for one, and a line must stay a line): UTF-8 with
// every control character written out, tab, CR and LF as "\t", "\r" and "\n", the other C0
// controls and DEL as "\x1b" (two hex digits), the C1 controls as "\u009b". So nothing a page
// holds can move the cursor, clear the screen, retitle the terminal or split a line. Every other
// character, the backslash included, is kept as it is.
std::string TerminalText(std::u16string_view text);

}  // namespace tarnwick
