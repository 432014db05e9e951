// A raw network printer for tests: a TCP listener on a loopback address,
// run by a background thread inside the test process, that records every
// byte it receives and can be told to stall (stop reading, so the sender
// sees busy), to close the connection after a number of bytes (the sender
// sees an error), or to refuse connections (the listener is closed).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kro::test {

class PrinterSim {
 public:
  struct Options {
    uint16_t port = 0;  // 0: any free port
    // Empty: an address of 127.0.0.0/8 of its own, drawn at random. Tests
    // run beside each other (and other programs' tests) on one machine, and
    // a client still aiming at a port that another simulator has freed
    // would otherwise land here and mix its bytes into these.
    std::string address;
    std::string out_path;    // when set, every byte is also appended here
    int receive_buffer = 0;  // SO_RCVBUF of the connections; 0: the system's
    std::chrono::milliseconds stall_on_first_connection{0};
    std::optional<uint64_t> close_after;  // as close_after(), from the start
  };

  PrinterSim();
  explicit PrinterSim(Options options);
  ~PrinterSim();
  PrinterSim(const PrinterSim&) = delete;
  PrinterSim& operator=(const PrinterSim&) = delete;

  // Whether the listener could be opened.
  bool ok() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }
  // The setting that points a printer port here.
  std::string target() const;

  std::string received() const;  // all bytes, connections in order of arrival
  size_t received_size() const;
  std::vector<std::string> per_connection() const;
  int connections() const;  // accepted so far
  int open_connections() const;

  void stall();
  void stall_for(std::chrono::milliseconds time);
  void resume();
  // Once n more bytes have arrived the connection is closed, once; bytes
  // beyond them are not read (the sender gets a reset).
  void close_after(uint64_t n);
  // Once n more bytes have arrived the printer stops taking data, keeps
  // what its system had already acknowledged (reads it) and closes, once:
  // a printer that prints everything it acknowledged. The sender sees the
  // close and a reset for any byte after it.
  void drop_after(uint64_t n);
  // Closes every open connection now (a printer ending an idle one).
  // Returns once done.
  void hang_up();
  // Closes the listener: new connections are refused. Returns once done.
  void refuse();
  // Listens again on the same port. Returns once done.
  bool listen_again();

  bool wait_for_size(size_t n, std::chrono::milliseconds timeout) const;
  bool wait_for_connections(int n, std::chrono::milliseconds timeout) const;
  bool wait_for_open_connections(int n, std::chrono::milliseconds timeout) const;

 private:
  struct Client {
    int fd = -1;
    size_t index = 0;  // into per_connection_
  };
  enum class Command : uint8_t { kNone, kRefuse, kListen, kHangUp, kStop };

  bool open_listener();
  void run();
  void accept_clients();
  void read_client(Client& client);
  void close_client(Client& client);
  void stop_client(Client& client);
  void post(Command c);
  void wake();

  Options options_;
  std::string address_;
  uint16_t port_ = 0;
  int listener_ = -1;
  int wake_fd_ = -1;
  std::vector<Client> clients_;  // owned by the thread
  int out_fd_ = -1;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string received_;
  std::vector<std::string> per_connection_;
  int open_count_ = 0;
  bool stalled_ = false;
  std::optional<std::chrono::steady_clock::time_point> stall_until_;
  std::optional<uint64_t> close_at_;  // total received at which to close
  bool keep_acknowledged_ = false;    // drop_after: read what was acknowledged
  bool first_stall_done_ = false;
  Command command_ = Command::kNone;
  uint64_t command_seq_ = 0, done_seq_ = 0;
  bool listen_result_ = false;

  std::thread thread_;
};

}  // namespace kro::test
