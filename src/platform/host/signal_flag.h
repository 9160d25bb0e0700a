// The flag a signal sets, for the system hosts alike: the one object the
// whole program shares, since a signal handler (or the thread Windows runs
// its console handler on) can reach nothing else. Every function is safe
// to call from a signal handler.
#ifndef DRAVELOK_PLATFORM_HOST_SIGNAL_FLAG_H_
#define DRAVELOK_PLATFORM_HOST_SIGNAL_FLAG_H_

/// Clears the flag and the signal let pass (signals_begin).
void signal_flag_reset();
/// Takes `signal_number` as the caught signal unless one was caught or
/// signals are discarded; whether it did.
bool signal_flag_catch(int signal_number);
/// As signal_flag_catch, and a signal that comes while signals are
/// discarded is kept (the first such) to be let pass.
void signal_flag_note(int signal_number);
/// The signal caught, or 0.
int signal_flag_caught();
/// From here on signals are only noted to be let pass.
void signal_flag_discard();
/// The first signal that came while signals were discarded, or 0.
int signal_flag_let_pass();
/// Clears the flag, keeping the signal let pass (signals_end).
void signal_flag_clear();

#endif  // DRAVELOK_PLATFORM_HOST_SIGNAL_FLAG_H_
