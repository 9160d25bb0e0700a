/*
 * Prints the answers to --help, --version and a refused command line, each function returning the
 * exit status for its caller to pass on.
 */
#include "companion.h"

#include <cstdio>
#include <getopt.h>

#include "board/identity.h"

int companion_help(const Companion& program) {
  std::fputs(program.usage, stdout);
  return kCompanionDone;
}

int companion_version(const Companion& program) {
  std::printf("%s (dravelok) %s\n", program.name, version_text);
  return kCompanionDone;
}

int companion_hint(Console& out, const Companion& program, const std::string& what) {
  out.note(shown_typed_text(what.c_str()) + "; see " + program.name + " --help");
  return kCompanionRefused;
}

int companion_misread(Console& out, const Companion& program, int answer, char* const* argv) {
  const std::string option = argv[optind - 1];
  // The ':' answer comes only because the callers' short option strings begin with ':'; otherwise
  // a missing value too would be '?'.
  return companion_hint(out, program, answer == ':' ? "option " + option + " needs a value" : "unknown option " + option);
}
