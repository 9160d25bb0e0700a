#include "platform/posix_host.h"
#include "run/run.h"

int main(int argc, char** argv) {
  PosixHost host;
  return run(host, argc, argv);
}
