// Pipes and poll: the server's stdout is read as it comes and cut into
// messages by Content-Length; stderr is kept for the test to read.
#include "tests/lsp/lsp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace sv::testing {

namespace {

using Clock = std::chrono::steady_clock;

void MakePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

// Three pipes tie the child's stdin, stdout and stderr to this object. When exec fails, the child
// ends with status 127, which WaitForExit then reports like any other exit.
LspClient::LspClient(std::vector<std::string> argv) {
  int in[2];
  int out[2];
  int err[2];
  // The pipes are close-on-exec, but the copies dup2 makes on 0, 1 and 2 are not, so the server
  // starts with just those three. A stray copy of a write end would keep its reader from ever
  // seeing end of file.
  MakePipe(in);
  MakePipe(out);
  MakePipe(err);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // These pointers reach into argv's strings, which must stay unchanged until execv; the list
    // ends with a null pointer, as execv requires.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent keeps the opposite end of each pipe. Having closed its own copy of the server's
  // stdout, it can see end of file there once the server is gone.
  input_ = in[1];
  output_ = out[0];
  errors_ = err[0];
  ::signal(SIGPIPE, SIG_IGN);
}

LspClient::~LspClient() {
  // A set status_ means the child was already reaped and its id may belong to another process, so
  // no signal is sent. Otherwise closing its input lets the server end by itself, and it is killed
  // after two seconds.
  if (!status_ && pid_ > 0) {
    CloseInput();
    if (!WaitForExit(std::chrono::seconds(2))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  for (int fd : {input_, output_, errors_})
    if (fd >= 0) ::close(fd);
}

// A pipe may take part of the bytes, so the loop goes on from `done`. With SIGPIPE ignored,
// writing to a dead server fails here instead of killing the test.
void LspClient::Write(const std::string& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the server is gone: what it said tells the test
    done += static_cast<std::size_t>(n);
  }
}

void LspClient::CloseInput() {
  if (input_ >= 0) ::close(input_);
  // The -1 keeps a second call, or the destructor, from closing a descriptor number that may since
  // have been reused.
  input_ = -1;
}

void LspClient::Send(const json& message) {
  const std::string body = message.dump();
  Write("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

int LspClient::Request(const std::string& method, json params) {
  const int id = nextId_++;
  Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
  return id;
}

void LspClient::Notify(const std::string& method, json params) {
  Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

// Bytes left after one message stay in received_ for the next call. The buffer is looked at before
// the clock, so a whole message already read is returned even with no time left.
std::optional<json> LspClient::Next(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t headerEnd = received_.find("\r\n\r\n");
    if (headerEnd != std::string::npos) {
      // stoul skips the blank after the first colon and stops at the CR. For "Content-Length: 2"
      // the header ends at 17, the body starts at 21, and 23 bytes must be there.
      const std::size_t length = std::stoul(received_.substr(received_.find(':') + 1));
      if (received_.size() >= headerEnd + 4 + length) {
        json message = json::parse(received_.substr(headerEnd + 4, length));
        received_.erase(0, headerEnd + 4 + length);
        return message;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    // A timeout or an interrupted poll goes back to the top, where the time left is worked out
    // afresh.
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    // stderr is read before stdout, so text that is ready together with the end of stdout is kept
    // before the return below.
    if (fds[1].revents != 0) {
      const ssize_t n = ::read(errors_, buffer, sizeof buffer);
      if (n > 0) errorText_.append(buffer, static_cast<std::size_t>(n));
    }
    if (fds[0].revents != 0) {
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

json LspClient::AnswerTo(int id) {
  for (;;) {
    std::optional<json> message = Next();
    if (!message) throw std::runtime_error("no answer to request " + std::to_string(id));
    // A server may number its own requests with the same ids; those carry a method, an answer does
    // not.
    if (message->contains("id") && (*message)["id"] == id && !message->contains("method")) return *message;
    seen_.push_back(std::move(*message));
  }
}

// Each call uses up one publication, oldest first, so a second call for the same uri gives the
// following one.
json LspClient::DiagnosticsFor(const std::string& uri) {
  const auto isFor = [&](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
  };
  for (auto it = seen_.begin(); it != seen_.end(); ++it) {
    if (!isFor(*it)) continue;
    // Copied out first, because erase invalidates the iterator.
    json found = (*it)["params"];
    seen_.erase(it);
    return found;
  }
  for (;;) {
    std::optional<json> message = Next();
    if (!message) throw std::runtime_error("no diagnostics for " + uri);
    if (isFor(*message)) return (*message)["params"];
    seen_.push_back(std::move(*message));
  }
}

json LspClient::Initialize(const std::vector<std::string>& encodings) {
  const int id = Request("initialize", {{"processId", ::getpid()},
                                        {"rootUri", nullptr},
                                        {"capabilities", {{"general", {{"positionEncodings", encodings}}}}}});
  json answer = AnswerTo(id);
  Notify("initialized", json::object());
  // Throws when the server answered with an error, which has no result.
  return answer.at("result");
}

std::optional<int> LspClient::WaitForExit(std::chrono::milliseconds timeout) {
  // A child can be reaped just once, so later calls get the stored status.
  if (status_) return status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      char buffer[65536];
      ssize_t n = 0;
      while ((n = ::read(errors_, buffer, sizeof buffer)) > 0) errorText_.append(buffer, static_cast<std::size_t>(n));
      // Death by a signal is told as a shell does: signal 9 gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    ::usleep(10000);
  }
}

const std::string& LspClient::Errors() { return errorText_; }

std::string FileUri(const std::string& path) {
  std::string uri = "file://";
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.') {
      uri += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", b);
      uri += escaped;
    }
  }
  return uri;
}

}  // namespace sv::testing
