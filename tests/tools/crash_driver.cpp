// crash_driver: one file-replacing operation of the program on a data
// directory, for scripts/crash-campaign, which kills it at random moments or
// makes its Nth write fail and then looks at what is left.
//   crash_driver OPERATION SYSTEM_DIR DATA_DIR [FAIL_AT]
// OPERATION: resort, pack (PARTS.001), layout (PARTS.001: the NAME column
// from 24 to 30 bytes) or save (PARTS.MSK with its first field moved).
// FAIL_AT: the write that fails (ENOSPC), 1 = the first; 0 or none: none.
// Prints "writes=N result=R" (R the operation's result) on standard output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "app/program.h"
#include "cli/batch_session.h"
#include "lookup/file_maintenance.h"
#include "lookup/lookup.h"
#include "masks/mask_file.h"

int main(int argc, char** argv) {
  using namespace kro;
  if (argc < 4) {
    std::cerr << "usage: crash_driver resort|pack|layout|save SYSTEM_DIR DATA_DIR [FAIL_AT]\n";
    return 2;
  }
  const std::string op = argv[1];
  const int fail_at = argc > 4 ? std::atoi(argv[4]) : 0;
  char* envp[] = {nullptr};
  BatchSession session(envp, std::string(argv[2]), std::string(argv[3]), std::cerr);
  int status = 0;
  if (!session.start(&status)) return status;
  Program& p = session.program();
  if (p.mask_file->load_mask("PARTS") != 0) {
    std::cerr << "crash_driver: PARTS cannot be loaded\n";
    return 4;
  }
  int16_t id = p.lookup->entry.prepare_entry();
  std::ostringstream said;  // the messages; the pack's question is answered yes
  p.messages.set_batch(&said, [](std::string_view, std::string_view) { return 'Y'; });
  if (fail_at > 0) p.dos.faults().fail_write_at(fail_at, ENOSPC);
  int result = -9;
  if (op == "resort") {
    result = p.lookup_maintenance->resort_file(id);
  } else if (op == "pack") {
    result = p.lookup_maintenance->pack_file(id);
  } else if (op == "layout") {
    result = p.lookup->layout.resize_column(3, 24, 30);
  } else if (op == "save") {
    p.mask.fields[0].x += 1.0f;
    p.mask.modified = true;
    result = p.mask_file->save_mask();
  } else {
    std::cerr << "crash_driver: unknown operation " << op << '\n';
    return 2;
  }
  std::cout << "writes=" << p.dos.faults().writes_seen() << " result=" << result << std::endl;
  return 0;
}
