// The cups: target without a print server: a server that cannot be reached
// is a printer that is not there, reported at once rather than after a hang,
// and asked again on the next start.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/ports_internal.h"
#include "port_helpers.h"

namespace kro {
namespace {

using namespace std::chrono_literals;
using ports::Form;

// A loopback port with nobody listening on it.
uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class CupsWithoutServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string server = "127.0.0.1:" + std::to_string(closed_port());
    cupsSetServer(server.c_str());
  }
  void TearDown() override { cupsSetServer(nullptr); }
};

TEST_F(CupsWithoutServer, NoServerIsATimeOutInBothFormsAndIsAskedAgain) {
  for (Form form : {Form::kParallel, Form::kSerial}) {
    auto port = ports::make_port(form, "cups:Labels", "");
    uint8_t timeout = form == Form::kParallel ? port_status::kLptTimeout : port_status::kComTimeout;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port->status(), timeout);
    EXPECT_EQ(port->status(), timeout);  // the next start tries again
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(port->wait_fd(), -1);
    EXPECT_FALSE(port->needs_retry());
    // Bytes sent anyway are dropped with the error, never kept for later.
    port->send('x');
    port->end_of_job();
    EXPECT_EQ(port->status(), timeout);
  }
}

}  // namespace
}  // namespace kro
