// The scenario site on Linux: a server of the test process's own, and the
// system trust that OpenSSL's variables give.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "base/files.h"
#include "data/local_site.h"

// Starts a private HTTPS scenario server for the test process and tears it down again, and points
// OpenSSL at the local CA through environment variables. Start-up runs in a fixed order: folders
// and CA first, then two pipes and the spawn, then a blocking read of the two ports from the
// server's output. The stored pid and pipe end are what shutdown later works from.
extern char** environ;

namespace eg::testing {
namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

void LocalSite::start_own() {
  data_root_ = folder_.path() / "data";
  ca_folder_ = folder_.path() / "ca";
  std::filesystem::create_directories(data_root_);
  const std::string make_ca = "bash " + quoted(EG_SOURCE_DIR "/tools/make-local-ca.sh") + " " +
                              quoted(ca_folder_) + " " + proxied_host;
  if (std::system(make_ca.c_str()) != 0) throw std::runtime_error("make-local-ca.sh failed");

  // Close-on-exec keeps the parent's pipe ends out of the server. Had it inherited the write end
  // of its own stdin, it would never see end of input. The dup2 actions below clear the flag on
  // descriptors 0 and 1 only.
  int to_server[2];
  int from_server[2];
  if (pipe2(to_server, O_CLOEXEC) != 0 || pipe2(from_server, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const auto log = folder_.path() / "server.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_server[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_server[1], 1);
  // Never the test's own output: CTest would wait for the server to end.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  // These strings need names because argv holds bare pointers into them until posix_spawn returns.
  const std::string script = EG_SOURCE_DIR "/tests/data/scenario_server.py";
  const std::string root = data_root_.string();
  const std::string cert = (ca_folder_ / "server.pem").string();
  const std::string key = (ca_folder_ / "server.key").string();
  const char* argv[] = {EG_PYTHON3,   script.c_str(), "--root",    root.c_str(),        "--cert",
                        cert.c_str(), "--key",        key.c_str(), "--exit-with-stdin", nullptr};
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, EG_PYTHON3, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the server's ends. With from_server[1] still open here, a server that died
  // early would leave the port read below waiting forever instead of hitting end of file.
  close(to_server[0]);
  close(from_server[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " EG_PYTHON3);
  pid_ = pid;
  stdin_fd_ = to_server[1];  // closing it (or dying) ends the server

  FILE* out = fdopen(from_server[0], "r");
  // Blocks until the server prints both ports, which also shows that it is up. End of file or
  // other text gives a count below 2, and the error then carries the server's stderr from the log.
  if (!out || std::fscanf(out, "%d %d", &port_, &proxy_port_) != 2) {
    if (out) std::fclose(out);
    throw std::runtime_error("the scenario server did not start: " +
                             read_whole_file(log).value_or("(no log)"));
  }
  std::fclose(out);
}

// On an attached site both fields are still -1, so nothing is stopped. Waiting reaps the child,
// and folder_ is destroyed only after this returns.
void LocalSite::stop_own() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string LocalSite::offline_url() {
  // A port that was free a moment ago: bound, read and released.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind picks a free one and getsockname reads it back. Without a listen
  // call, connections are refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return "https://localhost:" + std::to_string(ntohs(address.sin_port)) + "/wall/data/";
}

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
void unset_env(const char* name) { ::unsetenv(name); }

// The variables are set even when the write fails; problem() reports that. SSL_CERT_DIR moves
// OpenSSL away from its default certificate folder, leaving the local CA as the trusted one.
SystemTrustsLocalCa::SystemTrustsLocalCa(const LocalSite& site) {
  const auto ca = folder_.path() / "ca.pem";
  if (!write_whole_file(ca, site.ca_pem())) problem_ = "cannot write " + ca.string();
  set_env("SSL_CERT_FILE", ca.string());
  set_env("SSL_CERT_DIR", folder_.path().string());
  set_env("CURL_CA_BUNDLE", ca.string());
}

// Clears the variables; values from before the constructor are not restored.
SystemTrustsLocalCa::~SystemTrustsLocalCa() {
  for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"}) unset_env(name);
}

}  // namespace eg::testing
