// Lock file, socket hand-over and the listening side.
#include "platform/linux/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <gio/gunixsocketaddress.h>

#include "lib/hand_over.h"
#include "platform/linux/glib_error.h"
#include "platform/linux/ui_thread.h"

namespace eg::gtk {
namespace {

// A hand-over is a command line, not a document.
constexpr gsize message_limit = 64 * 1024;
// A launch writes its line at once; a peer that stops mid-message is dropped.
constexpr guint read_timeout_seconds = 2;
// A first instance that is still starting (at login) may take a while to
// listen; a later launch waits this long for it.
constexpr auto hand_over_patience = std::chrono::seconds(30);

// One incoming hand-over, read without blocking the GTK thread: the message
// is one line of JSON, and a line that is not finished within the time-out,
// too long, or cut short by the peer is dropped.
class IncomingMessage {
 public:
  using Done = std::function<void(const std::string& line)>;

  static void start(GSocketConnection* connection, Done done) {
    auto* self = new IncomingMessage(connection, std::move(done));
    self->timeout_ =
        g_timeout_add_seconds(read_timeout_seconds, &IncomingMessage::on_timeout, self);
    self->read_more();
  }

 private:
  IncomingMessage(GSocketConnection* connection, Done done)
      : connection_(G_SOCKET_CONNECTION(g_object_ref(connection))),
        cancellable_(g_cancellable_new()),
        done_(std::move(done)) {}
  ~IncomingMessage() {
    if (timeout_) g_source_remove(timeout_);
    g_object_unref(cancellable_);
    g_io_stream_close(G_IO_STREAM(connection_), nullptr, nullptr);
    g_object_unref(connection_);
  }

  void read_more() {
    g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(connection_)), buffer_,
                              sizeof buffer_, G_PRIORITY_DEFAULT, cancellable_,
                              &IncomingMessage::on_read, this);
  }

  static void on_read(GObject* stream, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<IncomingMessage*>(data);
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
    if (got <= 0) return delete self;  // cut short, timed out or failed: dropped
    self->message_.append(self->buffer_, static_cast<std::size_t>(got));
    if (const auto end = self->message_.find('\n'); end != std::string::npos) {
      const std::string line = self->message_.substr(0, end);
      guarded("instance hand-over", [&] { self->done_(line); });
      return delete self;
    }
    if (self->message_.size() >= message_limit) return delete self;
    self->read_more();
  }

  static gboolean on_timeout(gpointer data) {
    auto* self = static_cast<IncomingMessage*>(data);
    self->timeout_ = 0;
    g_cancellable_cancel(self->cancellable_);  // the pending read finishes with an error
    return G_SOURCE_REMOVE;
  }

  GSocketConnection* connection_;
  GCancellable* cancellable_;
  Done done_;
  guint timeout_ = 0;
  std::string message_;
  char buffer_[4096];
};

}  // namespace

InstanceLock::~InstanceLock() {
  if (service_) {
    g_socket_service_stop(service_);
    g_object_unref(service_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

InstanceLock::Role InstanceLock::acquire(const std::string& identifier,
                                         const std::vector<std::string>& argv,
                                         const std::string& cwd) {
  const std::string base = std::string(g_get_user_runtime_dir()) + "/" + identifier;
  socket_path_ = base + ".sock";
  const std::string lock_path = base + ".lock";
  lock_fd_ = open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) {
    error_ = lock_path + ": " + std::strerror(errno);
    return Role::failed;
  }
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    unlink(socket_path_.c_str());  // left by a first instance that crashed
    return Role::first;
  }
  close(lock_fd_);
  lock_fd_ = -1;
  const std::string message = hand_over_text({argv, cwd}) + "\n";
  // The first instance may still be starting: give its socket time to appear.
  const auto give_up = std::chrono::steady_clock::now() + hand_over_patience;
  do {
    if (hand_over(message)) return Role::handed_over;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < give_up);
  error_ = "another instance holds " + lock_path + " but does not answer";
  return Role::failed;
}

bool InstanceLock::hand_over(const std::string& message) {
  GSocketClient* client = g_socket_client_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path_.c_str());
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  bool sent = false;
  if (connection) {
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    sent =
        g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
  }
  g_object_unref(address);
  g_object_unref(client);
  return sent;
}

void InstanceLock::listen(Handler handler) {
  handler_ = std::move(handler);
  service_ = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path_.c_str());
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    error_ = take_error(error, "cannot listen");
  }
  g_object_unref(address);
  chmod(socket_path_.c_str(), 0600);
  g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
  g_socket_service_start(service_);
}

gboolean InstanceLock::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                   gpointer data) {
  auto* self = static_cast<InstanceLock*>(data);
  guarded("instance hand-over", [&] {
    // Only this user's own processes may hand over a command line.
    GCredentials* peer =
        g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
    const bool same_user = peer && g_credentials_get_unix_user(peer, nullptr) == getuid();
    if (peer) g_object_unref(peer);
    if (!same_user) return;
    IncomingMessage::start(connection, [self](const std::string& line) { self->take(line); });
  });
  return FALSE;
}

void InstanceLock::take(const std::string& line) {
  auto hand_over = parse_hand_over(line);
  if (hand_over && handler_) handler_(std::move(hand_over->argv), std::move(hand_over->cwd));
}

}  // namespace eg::gtk
