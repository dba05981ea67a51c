#pragma once
// A line typed on standard input, for a countdown that the user may cut short.
namespace vb {

// Whether standard input is a terminal, where a user could press Enter.
bool InputIsTerminal();

// Waits up to timeoutMs for a line on standard input; true when one arrived (it is consumed).
// End of input or a closed standard input never counts as a line.
bool WaitForInputLine(int timeoutMs);

}  // namespace vb
