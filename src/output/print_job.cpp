/*
 * Makes an unlinked job header, which is_empty_job() knows by its zero data_length and copies, not
 * its name.
 */
#include "output/print_job.h"

namespace kro {

PrintJob empty_job() {
  PrintJob j;
  j.data = -1;
  j.prev = j.next = -1;
  j.mask_name = "EMPTY   ";
  return j;
}

}  // namespace kro
