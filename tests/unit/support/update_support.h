// Test support for the update tests: files, Base64, running a tool, minisign
// signatures made by the real `minisign` program with the test keys, a test certificate
// authority, and the local HTTPS feed server (tests/fixtures/update_feed_server.py).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace update_support {

namespace fs = std::filesystem;

inline fs::path source_path(const std::string& relative) {
  return fs::path(OMB_SOURCE_DIR) / relative;
}
inline fs::path keys_dir() { return source_path("tests/fixtures/keys"); }

using TempDir = test_support::TempFolder;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("not Base64");
  out.resize(length);
  return out;
}

// Runs a program (no shell) and returns its exit code; its output is dropped.
inline int run(const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The Base64 text of a test key's public-key file, as the updater settings carry it.
inline std::string public_key(const std::string& key_name) {
  return base64(read_file(keys_dir() / (key_name + ".pub")));
}

struct SignOptions {
  std::string key_name = "test-minisign";
  bool legacy = false;
  std::optional<std::string> trusted_comment;
};

// Signs `file` with the real minisign tool; the Base64 text of the whole signature file.
inline std::string sign_file(const fs::path& file, const SignOptions& options = {}) {
  fs::path signature = file.string() + ".minisig";
  std::vector<std::string> argv = {
      "minisign", "-S",          "-s", (keys_dir() / (options.key_name + ".key")).string(),
      "-m",       file.string(), "-x", signature.string()};
  if (options.legacy) argv.push_back("-l");
  if (options.trusted_comment) {
    argv.push_back("-t");
    argv.push_back(*options.trusted_comment);
  }
  if (run(argv) != 0) throw std::runtime_error("minisign failed on " + file.string());
  return base64(read_file(signature));
}

// A certificate authority and a server certificate for 127.0.0.1, made in `dir` by
// tests/fixtures/make_test_certificates.py.
struct TestCertificates {
  fs::path ca_cert, server_cert, server_key;
};
inline TestCertificates make_test_certificates(const fs::path& dir) {
  if (run({"python3", source_path("tests/fixtures/make_test_certificates.py").string(),
           dir.string(), "127.0.0.1"}) != 0)
    throw std::runtime_error("the test certificates could not be made");
  return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

// The feed server on 127.0.0.1, serving the routes of `routes_json` (see update_feed_server.py),
// with `plain` over plain HTTP as well. Stopped, by its process id, when the object goes.
class FeedServer {
 public:
  FeedServer(const TestCertificates& certs, const fs::path& routes_file, bool plain = false) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {
        "python3",  source_path("tests/fixtures/update_feed_server.py").string(),
        "--cert",   certs.server_cert.string(),
        "--key",    certs.server_key.string(),
        "--routes", routes_file.string()};
    if (plain) argv.push_back("--plain");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    input_ = to_child[1];
    auto read_line = [fd = from_child[0]] {
      std::string line;
      char ch;
      while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
      return line;
    };
    std::string line = read_line();
    std::string plain_line = plain ? read_line() : "PLAIN 0";
    ::close(from_child[0]);
    if (line.rfind("PORT ", 0) != 0 || plain_line.rfind("PLAIN ", 0) != 0) {
      stop();
      throw std::runtime_error("feed server did not start");
    }
    port_ = std::stoi(line.substr(5));
    plain_port_ = std::stoi(plain_line.substr(6));
  }
  ~FeedServer() { stop(); }
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string plain_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plain_port_) + path;
  }

 private:
  void stop() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
  int plain_port_ = 0;
};

}  // namespace update_support
