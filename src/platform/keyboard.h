// One key from the operator: the confirmation of a global change.
//
// When standard input is a terminal, the terminal is put into raw mode (no
// line editing, no echo, no signal keys) for exactly one key, which is taken
// without Enter; whatever else the key sent (the rest of a cursor key's escape
// sequence, the second byte of a UTF-8 letter) is discarded, so it never
// reaches the shell afterwards. Ctrl-C is then simply a key that does not
// confirm. The terminal's previous mode is restored before readKey returns, and
// also when the process is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT while it
// waits: the handler puts the mode back and the signal then ends the process
// as it would have.
//
// When standard input is not a terminal (a batch file, a pipe, a file), one
// byte of it is the key. End of input, or a read error, answers no key.
#pragma once

namespace keldrun {

// The key's byte (0 to 255), or -1 when there is none (end of input, error).
int readKey();

}  // namespace keldrun
