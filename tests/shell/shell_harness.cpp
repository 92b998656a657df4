// A test program for the Linux shell: the real shell with a small command table
// and a page that checks the bridge from inside the web view and reports back.
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "platform/linux/linux_shell.h"

namespace {

using eg::ArgType;
using eg::CommandMode;
using eg::CommandResult;
using eg::Json;
using eg::Shell;

// Starts the real shell with one window and lets its page drive the test through the command
// table. Each command hands back a value, nothing or an error, in one of three modes, so the page
// can try the different ways a call may end. The run normally ends when the page calls "report",
// which prints the findings and asks for exit code 0 or 1. A watchdog thread asks for 3 after 60
// s, and main ends with 2 if the shell itself fails.
const std::thread::id main_thread = std::this_thread::get_id();

eg::Command command(std::string name, CommandMode mode,
                    std::function<CommandResult(Shell&, const Json&)> run,
                    std::vector<eg::ArgSpec> args = {}) {
  // The helper takes the argument list last so that it can be left out; the struct wants it
  // second.
  return eg::Command{std::move(name), std::move(args), mode, std::move(run)};
}

std::vector<eg::Command> commands() {
  return {
      command("echo", CommandMode::immediate,
              [](Shell&, const Json& args) -> CommandResult { return args; }),
      command("typed", CommandMode::async,
              [](Shell&, const Json& args) -> CommandResult { return args; },
              {{"name", ArgType::string}, {"speed", ArgType::u8}}),
      command("fail", CommandMode::immediate,
              [](Shell&, const Json& args) -> CommandResult {
                // A call without "why" still fails, with the bare text "it failed: ".
                return std::unexpected("it failed: " + args.value("why", std::string()));
              }),
      command("nothing", CommandMode::async,
              [](Shell&, const Json&) -> CommandResult { return std::nullopt; }),
      command("throws", CommandMode::async,
              [](Shell&, const Json&) -> CommandResult { throw std::runtime_error("boom"); }),
      command("where", CommandMode::blocking,
              [](Shell&, const Json&) -> CommandResult {
                // main_thread is set during static initialisation, on the thread that goes on to
                // run main, so this tells the page whether a blocking command ran there.
                return Json{{"main_thread", std::this_thread::get_id() == main_thread}};
              }),
      command("big", CommandMode::blocking,
              [](Shell&, const Json& args) -> CommandResult {
                // Starting from an explicit array makes a count of zero, or none given, answer []
                // and not null.
                Json list = Json::array();
                const int count = args.value("count", 0);
                for (int i = 0; i < count; ++i) list.push_back({{"i", i}, {"s", "選擇選手"}});
                return list;
              }),
      command("emit", CommandMode::async,
              [](Shell& shell, const Json& args) -> CommandResult {
                auto sent = shell.emit(args["event"].get<std::string>(), args["payload"]);
                // A failed emit becomes the command's own error, so the page sees why its event
                // was not sent.
                if (!sent) return std::unexpected(sent.error());
                return std::nullopt;
              },
              {{"event", ArgType::string}}),
      command("report", CommandMode::immediate,
              [](Shell& shell, const Json& args) -> CommandResult {
                std::cout << args.dump(2) << std::endl;
                // A report without "ok" counts as a failure and gives 1.
                shell.exit(args.value("ok", false) ? 0 : 1);
                return std::nullopt;
              }),
  };
}

}  // namespace

int main(int argc, char** argv) {
  eg::ShellExtras extras;
  extras.page_console_to_stdout = true;
  auto shell = eg::make_linux_shell(argc, argv, eg::packed_assets(), std::move(extras));
  eg::ShellConfig config;
  config.identifier = "app.emberglow.shelltest";
  config.product_name = "EMBERGLOW";
  config.commands = commands();
  // True only for a request that brings an exit code, as the calls to shell.exit in "report" and
  // the watchdog do.
  config.on_exit_requested = [](std::optional<int> code) { return code.has_value(); };
  config.on_ready = [](Shell& shell) -> eg::Status {
    eg::WindowOptions options;
    options.label = "settings";  // the label that may call every command
    options.page = "check.html";
    options.title = "shell check";
    // A local name that must not leak out of the start-up script's own scope.
    options.init_script = [] {
      return std::string(
          "var leaked = 1; window.EG_INIT = {\"m\":null,\"p\":\"1\",\"paused\":false,\"s\":2,"
          "\"ui\":true};");
    };
    if (auto made = shell.create_window(options); !made) return made;
    // The same options must be refused the second time because the label is taken. Success here is
    // the error, and it is returned as a failed start.
    if (auto again = shell.create_window(options); again) {
      return std::unexpected(std::string("a second window with the same label was made"));
    }
    // Never hang a test run: a page that cannot report ends the program.
    std::thread([&shell] {
      // The thread is detached and holds a reference to the shell, so the shell must stay alive
      // until the process ends.
      std::this_thread::sleep_for(std::chrono::seconds(60));
      std::cout << "{\"ok\": false, \"error\": \"no report within 60 s\"}" << std::endl;
      shell.exit(3);
    }).detach();
    return {};
  };
  auto result = shell->run(std::move(config));
  // std::_Exit does not flush the standard streams, so output still buffered would be lost without
  // this.
  std::cout.flush();
  if (!result) {
    std::cerr << "shell failed: " << result.error() << "\n";
    std::_Exit(2);
  }
  // Leaving through std::_Exit skips the destructors of main's locals, so the shell is not
  // destroyed under the detached watchdog thread.
  std::_Exit(*result);
}
