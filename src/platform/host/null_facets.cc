/*
 * Ends the process and manages memory through the C library.
 */
#include "platform/host/null_facets.h"

#include <cstdlib>

void NoSignals::die_by_signal(int signal_number) { std::_Exit(128 + signal_number); }

// Zero becomes one byte, so null means only failure.
void* PlainMemory::alloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }
void PlainMemory::free(void* block) { std::free(block); }
