// Lock file, socket hand-over and the listening side.
#include "platform/linux/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <gio/gunixsocketaddress.h>

#include <sys/stat.h>
#include "base/json.h"

#include <nlohmann/json.hpp>

#include "platform/linux/glib_error.h"
#include "platform/linux/ui_thread.h"

namespace eg::gtk {
namespace {

// A hand-over is a command line, not a document.
constexpr gsize message_limit = 64 * 1024;

std::string read_message(GInputStream* in) {
  std::string message;
  char buffer[4096];
  while (message.size() < message_limit) {
    const gssize got = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
    if (got <= 0) break;
    message.append(buffer, static_cast<std::size_t>(got));
    if (message.find('\n') != std::string::npos) break;
  }
  return message;
}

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
  const std::string message = json_text(Json{{"argv", argv}, {"cwd", cwd}}) + "\n";
  // The first instance may still be starting: give its socket a moment to appear.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (hand_over(message)) return Role::handed_over;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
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
    // Short and local: read on the GTK thread.
    const auto message = nlohmann::json::parse(
        read_message(g_io_stream_get_input_stream(G_IO_STREAM(connection))), nullptr, false);
    if (!message.is_object() || !message.contains("argv") || !message["argv"].is_array()) return;
    std::vector<std::string> argv;
    for (const auto& arg : message["argv"]) {
      if (arg.is_string()) argv.push_back(arg.get<std::string>());
    }
    const std::string cwd = message.value("cwd", std::string());
    if (self->handler_) self->handler_(std::move(argv), cwd);
  });
  return FALSE;
}

}  // namespace eg::gtk
