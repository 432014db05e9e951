// The spooler's port access over the host's printer and serial BIOS.
#include "platform/printer_ports.h"
#include "queue/port_access.h"

namespace kro {

uint8_t BiosPorts::lpt_status(int port) {
  return bios_.printer_status(port);
}
void BiosPorts::lpt_send(int port, uint8_t byte) {
  bios_.printer_send(port, byte);
}
uint8_t BiosPorts::com_status(int port) {
  return bios_.serial_status(port);
}
void BiosPorts::com_send(int port, uint8_t byte) {
  bios_.serial_send(port, byte);
}
void BiosPorts::end_of_job(bool serial, int port) {
  bios_.end_of_job(serial, port);
}
void BiosPorts::flush_all() {
  bios_.flush_all();
}
void BiosPorts::fill_wait_set(WaitSet& wait) {
  bios_.fill_wait_set(wait);
}

}  // namespace kro
