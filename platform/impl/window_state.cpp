#include "platform/window_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/os/private_folder.h"
#include "platform/os/process.h"

namespace platform {
namespace {

using nlohmann::json;

// A file this large is not one we wrote; treat it like any other unreadable file.
constexpr std::uintmax_t kMaxFileBytes = 4 * 1024 * 1024;

bool read_int(const json& entry, const char* key, int& out) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return false;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT_MAX)) return false;
    out = static_cast<int>(v);
    return true;
  }
  auto v = it->get<std::int64_t>();
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// Flags are optional (older files may lack one); a flag of the wrong type spoils the entry.
bool read_flag(const json& entry, const char* key, bool& out) {
  auto it = entry.find(key);
  if (it == entry.end()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

std::optional<WindowState> parse_entry(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  WindowState s;
  if (!read_int(entry, "x", s.x) || !read_int(entry, "y", s.y) ||
      !read_int(entry, "width", s.width) || !read_int(entry, "height", s.height) ||
      !read_flag(entry, "maximized", s.maximized) || !read_flag(entry, "visible", s.visible) ||
      !read_flag(entry, "decorated", s.decorated) ||
      !read_flag(entry, "fullscreen", s.fullscreen)) {
    return std::nullopt;
  }
  return s;
}

json to_json(const WindowState& s) {
  return json{{"x", s.x},
              {"y", s.y},
              {"width", s.width},
              {"height", s.height},
              {"maximized", s.maximized},
              {"visible", s.visible},
              {"decorated", s.decorated},
              {"fullscreen", s.fullscreen}};
}

// The whole file when it is a regular file of sensible size (close-on-exec, never blocking on
// something that is not a file).
std::optional<std::string> read_small_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uintmax_t>(st.st_size) <= kMaxFileBytes) {
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
      ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    text = std::move(data);
  }
  ::close(fd);
  return text;
}

// Writes `text` to `file` through a temporary file in the same folder, flushed to disk before
// it is renamed over the old one, so that readers see the old file or the new one, never a mix.
bool write_atomically(const std::filesystem::path& file, const std::string& text) {
  const auto folder = file.parent_path();
  if (!folder.empty() && !make_private_folder(folder)) return false;
  std::string name(1, '.');  // built by appends: GCC 12 misreads "." + string (-Wrestrict)
  name += file.filename().string();
  name += ".XXXXXX";
  std::string temp = (folder / name).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

void record_normal_geometry(WindowState& state, int width, int height,
                            std::optional<ReportedPosition> position, bool decorated) {
  state.width = width;
  state.height = height;
  if (position) {
    state.x = position->x;
    state.y = position->y;
  }
  state.decorated = decorated;
}

WindowStateStore::WindowStateStore(std::filesystem::path file, std::set<std::string> deny_list)
    : file_(std::move(file)), deny_list_(std::move(deny_list)) {}

std::optional<WindowState> WindowStateStore::restore(const std::string& label) {
  if (denied(label)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  load_locked();
  auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

void WindowStateStore::save(const std::string& label, const WindowState& state) {
  if (denied(label)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  load_locked();
  states_[label] = state;
  write_locked();
}

void WindowStateStore::load_locked() {
  if (loaded_) return;
  loaded_ = true;
  auto text = read_small_file(file_);
  if (!text) return;
  json doc = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return;
  for (const auto& [label, entry] : doc.items()) {
    if (denied(label)) continue;
    if (auto state = parse_entry(entry)) states_[label] = *state;
  }
}

void WindowStateStore::write_locked() {
  json doc = json::object();
  for (const auto& [label, state] : states_) {
    if (!denied(label)) doc[label] = to_json(state);
  }
  // A label that is not UTF-8 is written with replacement characters rather than throwing.
  std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  // A failed write keeps the previous file; the geometry is a convenience, never worth a crash.
  write_atomically(file_, text);
}

}  // namespace platform
