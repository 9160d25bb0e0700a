// What the three companions share on their command lines, so that they
// behave alike: --help and --version answered on standard output with
// success, whatever is not understood said in one line on standard error
// with a pointer to --help, and the same exit statuses.
#ifndef DRAVELOK_TOOLS_COMPANION_H_
#define DRAVELOK_TOOLS_COMPANION_H_

#include <string>

#include "platform/console.h"

enum CompanionExit : int {
  kCompanionDone = 0,
  kCompanionFailed = 1,   // the work itself failed (files not written)
  kCompanionRefused = 2,  // the command line or its files were refused: nothing done
};

struct Companion {
  const char* name;   // "dravelok-show"
  const char* usage;  // the whole --help text
};

/// The usage on standard output; kCompanionDone.
int companion_help(const Companion& program);
/// "NAME (dravelok) VERSION" on standard output; kCompanionDone.
int companion_version(const Companion& program);
/// "NAME: WHAT; see NAME --help" on standard error, the typed parts shown
/// safely; kCompanionRefused.
int companion_hint(Console& out, const Companion& program, const std::string& what);
/// getopt_long's answer for an option it could not take (':' for a
/// missing value, '?' for an unknown option) as a hint.
int companion_misread(Console& out, const Companion& program, int answer, char* const* argv);

#endif  // DRAVELOK_TOOLS_COMPANION_H_
