// The process and its surroundings: processors, standard streams, the
// terminal, the signals a run must not die of, and the command line's
// words.
#pragma once

#include <string>
#include <vector>

namespace dorvask::platform {

// The processors this process may run on (at least 1).
unsigned processor_count();

// Whether the processor runs AVX2 instructions and the system keeps their
// registers (false on processors other than x86-64).
bool processor_has_avx2();

// Makes the standard streams binary (Windows would turn "\n" into "\r\n"
// on the way out and stop reading input at a 0x1A byte) and lets a console
// show the progress line's escape sequences and UTF-8 names. Nothing to do
// on POSIX systems.
void prepare_standard_streams();

// Whether the descriptor leads to a terminal (a console on Windows; the
// NUL device is none).
bool is_terminal(int fd);

// A file-size limit (ulimit -f) makes a write fail with EFBIG, as a full
// disk does, instead of ending the process (SIGXFSZ) with its temporary
// files left. Nothing to do where there is no such signal.
void ignore_file_size_signal();
// A reader that goes away makes a write fail with EPIPE instead of ending
// the process (SIGPIPE).
void ignore_broken_pipe_signal();

#ifdef _WIN32
// The command line's words as UTF-8, from the wide ones wmain is given.
std::vector<std::string> utf8_arguments(int argc, const wchar_t* const* argv);
#endif

}  // namespace dorvask::platform
