#pragma once
// What standard output is: a terminal that can show a line rewritten in place, and how wide.
namespace vb {

// Whether standard output is a terminal that takes the carriage return and "erase to the end of
// the line" (a terminal whose TERM is "dumb" does not).
bool OutputIsTerminal();

// The width of standard output's terminal in columns; 80 when it does not say.
int OutputColumns();

}  // namespace vb
