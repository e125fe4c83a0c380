// The program's trace: with VRLPANO_TRACE set, each state change of the window and of the folder
// stepping is reported on stderr, one line each, so that a test driving the program with real
// input events can wait for what it caused.
#pragma once

// printf-style; a newline is added and the line flushed. Does nothing without VRLPANO_TRACE.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
