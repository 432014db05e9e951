// The loopback printer simulator: one thread polls the listener, the
// connections and a wake-up descriptor for commands from the test.
#include "printer_sim.h"

#include "own_loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kro::test {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Plays a network printer for tests: it accepts loopback connections on a background thread and
// records what they send, in total and per connection. The constructor opens the listener and
// starts the thread, and run() then goes round poll(), accept_clients() and read_client(). A test
// steers it from its own thread either by changing flags under mutex_ and waking the poll, or
// through post(), which waits until run() has carried out a command. Only the background thread
// works on clients_ until the destructor has joined it. New data, accepts and closes signal
// changed_, on which the wait functions sleep.
PrinterSim::PrinterSim() : PrinterSim(Options{}) {}

PrinterSim::PrinterSim(Options options) : options_(std::move(options)) {
  address_ = options_.address.empty() ? own_loopback_address() : options_.address;
  // Nothing has been received yet, so the byte count from the options is also the absolute total
  // that close_at_ holds.
  if (options_.close_after) close_at_ = *options_.close_after;
  if (!options_.out_path.empty())
    out_fd_ = ::open(options_.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC,
                     0644);
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // port_ stays 0 when this fails, which is what ok() reports. No thread is started then, hence
  // the joinable() test in the destructor.
  if (!open_listener()) return;
  thread_ = std::thread([this] { run(); });
}

PrinterSim::~PrinterSim() {
  // The thread has to be joined before any descriptor is closed, because run() polls and reads
  // them without a lock.
  if (thread_.joinable()) {
    post(Command::kStop);
    thread_.join();
  }
  for (Client& c : clients_)
    if (c.fd >= 0) ::close(c.fd);
  if (listener_ >= 0) ::close(listener_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (out_fd_ >= 0) ::close(out_fd_);
}

std::string PrinterSim::target() const {
  return "tcp:" + address_ + ":" + std::to_string(port_);
}

// Used by the constructor and again by run() for kListen. Members are set only after every step
// has succeeded, so a failure leaves listener_ and port_ as they were.
bool PrinterSim::open_listener() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Accepted connections inherit the receive buffer; it has to be set before
  // listen() for the window to match.
  if (options_.receive_buffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options_.receive_buffer,
                 sizeof options_.receive_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // After the first success port_ holds the real port, so listening again takes the same one. With
  // both values 0 the system picks a free port.
  addr.sin_port = htons(port_ != 0 ? port_ : options_.port);
  if (::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return false;
  }
  // Asks the system which port it bound, since the address passed in may have carried port 0.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  listener_ = fd;
  return true;
}

// Adds to the eventfd counter, which stays readable until run() reads it. A wake-up sent just
// before poll() is therefore not lost: poll() returns at once.
void PrinterSim::wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wake_fd_, &one, sizeof one);
}

// Hands one command to run() and waits for it. The sequence number tells this command from earlier
// ones: if 3 commands were posted before, seq is 4 and the wait ends once done_seq_ reaches 4.
void PrinterSim::post(Command c) {
  std::unique_lock lock(mutex_);
  command_ = c;
  uint64_t seq = ++command_seq_;
  wake();
  // run() returns on kStop without raising done_seq_, so waiting here would not end; the
  // destructor joins the thread instead.
  if (c == Command::kStop) return;
  changed_.wait(lock, [&] { return done_seq_ >= seq; });
}

void PrinterSim::run() {
  std::vector<pollfd> fds;
  for (;;) {
    int timeout = -1;
    bool reading = true;
    {
      // Commands and the stall state are settled under the lock at the top of each round; poll()
      // below runs without it, so that tests can get in.
      std::unique_lock lock(mutex_);
      if (command_ != Command::kNone) {
        Command c = command_;
        command_ = Command::kNone;
        if (c == Command::kStop) return;
        if (c == Command::kRefuse && listener_ >= 0) {
          ::close(listener_);
          listener_ = -1;
        }
        // An open listener counts as success, so listening twice does no harm.
        if (c == Command::kListen) listen_result_ = listener_ >= 0 || open_listener();
        if (c == Command::kHangUp)
          for (Client& client : clients_)
            if (client.fd >= 0) close_client(client);
        done_seq_ = command_seq_;
        changed_.notify_all();
      }
      // A timed stall has run out: reading starts again in this same round.
      if (stall_until_ && Clock::now() >= *stall_until_) {
        stall_until_.reset();
        stalled_ = false;
      }
      reading = !stalled_;
      if (stall_until_) {
        // Rounded up, so that poll() does not wake before the deadline: 2.3 ms left gives 3. The
        // lower bound of 1 matters because the clock has moved on since the check above, and a
        // negative timeout would make poll() wait without limit.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*stall_until_ - Clock::now());
        timeout = static_cast<int>(std::max<int64_t>(left.count(), 1));
      }
    }
    fds.clear();
    fds.push_back({wake_fd_, POLLIN, 0});
    if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
    // The clients' entries start at 2 with a listener and at 1 without. The test for first_client
    // > 1 below therefore says whether fds[1] is the listener.
    size_t first_client = fds.size();
    // A stalled printer leaves its connections alone altogether: a hang-up
    // would otherwise wake the loop without end.
    if (reading)
      for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
    // A client just hung up still has its entry with descriptor -1, which poll() ignores. After
    // EINTR the revents are still 0, so the round does nothing more.
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
    // One read sets the counter back to 0, however many wake-ups were added up in it.
    if (fds[0].revents & POLLIN) {
      uint64_t n;
      [[maybe_unused]] ssize_t r = ::read(wake_fd_, &n, sizeof n);
    }
    if (listener_ >= 0 && first_client > 1 && (fds[1].revents & POLLIN)) accept_clients();
    if (reading) {
      for (size_t i = first_client; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        // Looked up by descriptor and not by position, because accept_clients() may just have
        // added to clients_.
        auto it = std::find_if(clients_.begin(), clients_.end(),
                               [&](const Client& c) { return c.fd == fds[i].fd; });
        if (it != clients_.end()) read_client(*it);
      }
    }
    // close_client() only marks a client with -1. Removing them here keeps references and
    // iterators valid while the loops above run.
    clients_.erase(
        std::remove_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.fd < 0; }),
        clients_.end());
  }
}

void PrinterSim::accept_clients() {
  // Takes all waiting connections; the listener does not block, so accept4() fails once none is
  // left.
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    per_connection_.emplace_back();
    // Entries of per_connection_ are never removed, so the index stays right after other
    // connections have closed.
    clients_.push_back({fd, per_connection_.size() - 1});
    ++open_count_;
    if (!first_stall_done_ && options_.stall_on_first_connection.count() > 0) {
      stalled_ = true;
      stall_until_ = Clock::now() + options_.stall_on_first_connection;
    }
    // Set by the first connection even without a stall in the options, so that later connections
    // never start one.
    first_stall_done_ = true;
    changed_.notify_all();
  }
}

// Reads until the socket has nothing left, the printer stalls or the connection closes. The lock
// is taken anew for each step, so a stall() from the test takes effect between two reads.
void PrinterSim::read_client(Client& client) {
  char buf[65536];
  for (;;) {
    size_t want = sizeof buf;
    {
      std::lock_guard lock(mutex_);
      if (stalled_) return;
      // Never reads past the limit: with close_at_ at 100 and 40 bytes received, at most 60 are
      // asked for. The limit counts the bytes of all connections together.
      if (close_at_) want = std::min<uint64_t>(want, *close_at_ - received_.size());
    }
    if (want == 0) {
      std::lock_guard lock(mutex_);
      // Cleared before closing, so the limit works once and the next connection is read normally.
      close_at_.reset();
      stop_client(client);
      return;
    }
    ssize_t r = ::read(client.fd, buf, want);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (r <= 0) {
      std::lock_guard lock(mutex_);
      close_client(client);
      return;
    }
    // Written before received_ grows, so a test woken by the new size does not run ahead of the
    // file.
    if (out_fd_ >= 0) {
      [[maybe_unused]] ssize_t w = ::write(out_fd_, buf, static_cast<size_t>(r));
    }
    std::lock_guard lock(mutex_);
    received_.append(buf, static_cast<size_t>(r));
    per_connection_[client.index].append(buf, static_cast<size_t>(r));
    changed_.notify_all();
    if (close_at_ && received_.size() >= *close_at_) {
      close_at_.reset();
      stop_client(client);
      return;
    }
  }
}

// Called with mutex_ held. After the shutdown the system acknowledges no
// more data (it answers with a reset); what it acknowledged before is still
// queued and read here.
void PrinterSim::stop_client(Client& client) {
  if (keep_acknowledged_) {
    keep_acknowledged_ = false;
    ::shutdown(client.fd, SHUT_RDWR);
    char buf[65536];
    for (ssize_t r; (r = ::recv(client.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
      if (out_fd_ >= 0) {
        [[maybe_unused]] ssize_t w = ::write(out_fd_, buf, static_cast<size_t>(r));
      }
      received_.append(buf, static_cast<size_t>(r));
      per_connection_[client.index].append(buf, static_cast<size_t>(r));
    }
  }
  close_client(client);
}

// Called with mutex_ held.
void PrinterSim::close_client(Client& client) {
  ::close(client.fd);
  client.fd = -1;
  --open_count_;
  changed_.notify_all();
}

std::string PrinterSim::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t PrinterSim::received_size() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

std::vector<std::string> PrinterSim::per_connection() const {
  std::lock_guard lock(mutex_);
  return per_connection_;
}

// Counts closed connections too, as their entries remain; open_connections() counts only those
// still open.
int PrinterSim::connections() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(per_connection_.size());
}

int PrinterSim::open_connections() const {
  std::lock_guard lock(mutex_);
  return open_count_;
}

void PrinterSim::stall() {
  std::lock_guard lock(mutex_);
  stalled_ = true;
  // Without an end time the stall lasts until resume(), even if stall_for() had set one earlier.
  stall_until_.reset();
  wake();
}

void PrinterSim::stall_for(std::chrono::milliseconds time) {
  std::lock_guard lock(mutex_);
  stalled_ = true;
  stall_until_ = Clock::now() + time;
  wake();
}

void PrinterSim::resume() {
  std::lock_guard lock(mutex_);
  stalled_ = false;
  stall_until_.reset();
  wake();
}

void PrinterSim::close_after(uint64_t n) {
  std::lock_guard lock(mutex_);
  // Turned into a total: with 500 bytes already received, n = 100 closes at 600.
  close_at_ = received_.size() + n;
  wake();
}

void PrinterSim::drop_after(uint64_t n) {
  std::lock_guard lock(mutex_);
  close_at_ = received_.size() + n;
  keep_acknowledged_ = true;
  wake();
}

void PrinterSim::hang_up() {
  post(Command::kHangUp);
}

void PrinterSim::refuse() {
  post(Command::kRefuse);
}

// run() stores listen_result_ before it reports the command done, so the value read after post()
// belongs to this call.
bool PrinterSim::listen_again() {
  post(Command::kListen);
  std::lock_guard lock(mutex_);
  return listen_result_;
}

// Returns at once when the bytes are already there, and false when the time runs out first. n is
// the total since the start, not the number of new bytes.
bool PrinterSim::wait_for_size(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
}

bool PrinterSim::wait_for_connections(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [&] { return static_cast<int>(per_connection_.size()) >= n; });
}

bool PrinterSim::wait_for_open_connections(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Waits for exactly n, unlike the wait above, so it also serves to wait for connections to close
  // (n = 0).
  return changed_.wait_for(lock, timeout, [&] { return open_count_ == n; });
}

}  // namespace kro::test
