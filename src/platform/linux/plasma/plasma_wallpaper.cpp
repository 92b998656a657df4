// Talking to plasmashell's scripting call, and the scripts and keys it carries.
#include "platform/linux/plasma/plasma_wallpaper.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/linux/glib_error.h"

namespace eg::gtk {
namespace {

// Builds small scripts for plasmashell, sends them over the session bus without waiting, and
// translates page events and start records into the plugin's configuration keys. A write passes
// from PlasmaWallpaper::write into writes_, which merges and delays it, builds the text with
// plasma_write_script and hands it back to the send function given in the constructor. The outcome
// returns through finished, which also lets the next write go. A question takes a shorter path:
// ask_chosen sends its script at once and chosen_of reads the printed digit. Both use one
// connection, opened on first use.
constexpr const char* shell_name = "org.kde.plasmashell";
constexpr const char* shell_path = "/PlasmaShell";
constexpr const char* shell_interface = "org.kde.PlasmaShell";
constexpr int ask_timeout_ms = 2000;  // without waiting: only how long an answer may take
constexpr int write_timeout_ms = 5000;

std::string literal(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// The call, without waiting: `done` gets the reply or the error (GTK thread).
using ScriptReply = std::function<void(GVariant* reply, GError* error)>;
void script_call_async(GDBusConnection* bus, const std::string& script, int timeout_ms,
                       ScriptReply done) {
  // Without auto-start, a session that has no plasmashell gets an error instead of launching one.
  // A reply that is not a single string also arrives as an error.
  g_dbus_connection_call(
      bus, shell_name, shell_path, shell_interface, "evaluateScript",
      g_variant_new("(s)", script.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      timeout_ms, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // GLib carries only a raw pointer, so the callback travels on the heap; taking it back
        // here frees it once it has run.
        std::unique_ptr<ScriptReply> done(static_cast<ScriptReply*>(data));
        GError* error = nullptr;
        // Either reply or error is set, not both, and `done` becomes the owner of whichever it
        // gets.
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        (*done)(reply, error);
      },
      new ScriptReply(std::move(done)));
}

// Takes the reply (or the error) of the chosen script's call.
Result<bool> chosen_of(GVariant* reply, GError* error) {
  if (!reply) return std::unexpected(take_error(error, "plasmashell did not answer"));
  const gchar* output = nullptr;
  // "&s" borrows the text from the reply, so it has to be read before the unref below. Only its
  // first character counts; a line break after the digit does no harm.
  g_variant_get(reply, "(&s)", &output);
  const bool shown = output && output[0] == '1';
  g_variant_unref(reply);
  return shown;
}

}  // namespace

std::string plasma_chosen_script() {
  return "var ds = desktops(); var n = 0;\n"
         "for (var i = 0; i < ds.length; ++i) if (ds[i].wallpaperPlugin == " +
         literal(Json(plasma_wallpaper_id)) +
         ") ++n;\n"
         "print(n > 0 ? '1' : '0');\n";
}

// For screen 1 and {"Paused": true}, the loop skips desktops whose screen is not 1 and runs
// d.writeConfig("Paused", true) on the rest. PacedWrites may join several of these texts into one
// script, which works because var, unlike let, allows ds, i and d to be declared again.
std::string plasma_write_script(std::optional<int> screen, const Json& keys) {
  const std::string id = literal(Json(plasma_wallpaper_id));
  std::string script =
      "var ds = desktops();\nfor (var i = 0; i < ds.length; ++i) {\n"
      "  var d = ds[i];\n  if (d.wallpaperPlugin != " +
      id + ") continue;\n";
  if (screen) script += "  if (d.screen != " + std::to_string(*screen) + ") continue;\n";
  // Selects the group that the writeConfig calls below write into, so it must come before them.
  script += "  d.currentConfigGroup = ['Wallpaper', " + id + ", 'General'];\n";
  if (keys.is_object()) {
    for (const auto& [key, value] : keys.items()) {
      script += "  d.writeConfig(" + literal(Json(key)) + ", " + literal(value) + ");\n";
    }
  }
  // Written keys reach the live wallpaper only through a reload of the configuration.
  return script + "  d.reloadConfig();\n}\n";
}

// A {"sid": "a", "speed": 2} payload of wall:set gives {"Sid": "a", "Speed": 2}; a field that is
// missing or has the wrong type is left out, so its stored value stays. An empty result is dropped
// by PacedWrites::write.
Json plasma_event_keys(std::string_view event, const Json& payload) {
  if (event == "wall:pause" && payload.is_boolean()) return Json{{"Paused", payload}};
  if (event == "wall:fps" && payload.is_number_integer()) return Json{{"Fps", payload}};
  if (event == "wall:set" && payload.is_object()) {
    Json keys = Json::object();
    if (payload.contains("sid") && payload["sid"].is_string()) keys["Sid"] = payload["sid"];
    if (payload.contains("map") && payload["map"].is_string()) keys["Map"] = payload["map"];
    if (payload.contains("speed") && payload["speed"].is_number_integer()) {
      keys["Speed"] = payload["speed"];
    }
    return keys;
  }
  return Json::object();
}

Json plasma_start_keys(const Json& init, std::string_view lang, std::string_view data_url) {
  Json keys{{"Lang", std::string(lang)}, {"DataFolder", std::string(data_url)}};
  if (!init.is_object()) return keys;
  // is_type is a pointer to one of Json's type tests, called on the value found under `from`. A
  // missing or wrongly typed value adds no key.
  const auto take = [&](const char* from, const char* to, auto is_type) {
    if (init.contains(from) && (init[from].*is_type)()) keys[to] = init[from];
  };
  take("p", "Sid", &Json::is_string);
  take("m", "Map", &Json::is_string);
  take("s", "Speed", &Json::is_number_integer);
  take("paused", "Paused", &Json::is_boolean);
  // A record without a lowered rate plays at the page's own cap.
  keys["Fps"] = init.contains("fps") && init["fps"].is_number_integer() ? init["fps"] : Json(30);
  return keys;
}

std::optional<Json> start_record_of(std::string_view init_script) {
  constexpr std::string_view head = "window.EG_INIT = ";
  const auto start = init_script.find(head);
  // The last semicolon, because the record's own strings may contain some: {"m": "a;b"} must not
  // be cut after the a.
  const auto end = init_script.rfind(';');
  // The final test keeps the length passed to substr below from wrapping round when the last
  // semicolon stands before the record.
  if (start == init_script.npos || end == init_script.npos || end < start + head.size()) {
    return std::nullopt;
  }
  Json record = Json::parse(init_script.substr(start + head.size(), end - start - head.size()),
                            nullptr, false);
  // With exceptions turned off, a failed parse gives a discarded value instead of throwing.
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  return record;
}

PlasmaWallpaper::PlasmaWallpaper()
    : writes_(
          [this](const std::string& script, PacedWrites::Finished finished) {
            GDBusConnection* connection = bus();
            // PacedWrites starts no further write until finished has been called, so this path
            // must call it too.
            if (!connection) return finished(std::string("no session bus"));
            script_call_async(connection, script, write_timeout_ms,
                              [finished = std::move(finished)](GVariant* reply, GError* error) {
                                if (reply) {
                                  g_variant_unref(reply);
                                  return finished(std::nullopt);
                                }
                                finished(take_error(error, "plasmashell did not answer"));
                              });
          },
          [](PacedWrites::Clock::duration delay, std::function<void()> task) {
            // Rounded up, since a timer that fires early would find the spacing not yet over and
            // have to be set again: 300.4 ms becomes 301.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
            g_timeout_add(
                static_cast<guint>(std::max<long long>(ms, 0)),
                +[](gpointer data) -> gboolean {
                  // The source fires once, so the task is owned here and freed after its only run.
                  std::unique_ptr<std::function<void()>> task(
                      static_cast<std::function<void()>*>(data));
                  (*task)();
                  return G_SOURCE_REMOVE;
                },
                new std::function<void()>(std::move(task)));
          }) {}

PlasmaWallpaper::~PlasmaWallpaper() {
  if (bus_) g_object_unref(bus_);
}

GDBusConnection* PlasmaWallpaper::bus() {
  // A failed attempt leaves the pointer null, so the next call tries again.
  if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus_;
}

void PlasmaWallpaper::ask_chosen(std::function<void(Result<bool>)> done) {
  GDBusConnection* connection = bus();
  // Here `done` runs before ask_chosen returns; otherwise it runs later from the main loop.
  if (!connection) return done(std::unexpected(std::string("no session bus")));
  script_call_async(
      connection, plasma_chosen_script(), ask_timeout_ms,
      [done = std::move(done)](GVariant* reply, GError* error) { done(chosen_of(reply, error)); });
}

void PlasmaWallpaper::write(std::optional<int> screen, const Json& keys,
                            std::function<void(std::string)> report) {
  writes_.write(screen, keys, std::move(report));
}

}  // namespace eg::gtk
