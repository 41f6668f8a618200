// leafbind: the system operator's magazine compiler.
#include <unistd.h>

#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "platform/console/console.h"
#include "web/web_site.h"

int main(int argc, char** argv) {
  leaf::StreamConsole console;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A log or a pipe gets the progress without cursor moves.
  const std::vector<leaf::LeafbindJob> web = {
      {"WEB", leaf::BuildWebSite}};
  return leaf::RunLeafbind(console, args, !::isatty(STDOUT_FILENO), web);
}
