/*
 * Hands run a SystemHost and the arguments; its result is the exit status.
 */
#include "platform/host/system_host.h"
#include "run/run.h"

int main(int argc, char** argv) {
  SystemHost host;
  return run(host, argc, argv);
}
