#pragma once
// Tests only: a TCP server on 127.0.0.1 that a test starts and stops, in
// Debian's Python. It listens on a port the system chooses (read back
// from its first output line) and serves one connection after another,
// each with the same steps:
//   {"send", text}   the bytes of text (Latin-1)
//   {"sleep", ms}    a pause
//   {"line", ""}     reads one line (up to LF) and logs it
//   {"close", ""}    closes this connection
//   {"hold", ""}     reads and logs until the client closes
//   {"tls", "certificate;key"}  goes on as a TLS server with those PEM files
//   {"data", ""}     reads lines up to one holding "." and logs each as "data <line>"
// Each connection first sends "n<number>\n" when the server was started
// with greet set. Every line read is logged to a file as "got <line>".

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norvane::testing {

struct ServerStep {
  std::string verb;
  std::string argument;
};

constexpr const char* kLoopbackServerScript = R"PY(
import socket, ssl, sys, time
steps = [line.rstrip('\n').split(' ', 1) for line in open(sys.argv[1], encoding='latin-1')]
greet = sys.argv[2] == '1'
log = open(sys.argv[3], 'a', buffering=1, encoding='latin-1')
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind((sys.argv[4], 0))
server.listen(4)
print(server.getsockname()[1], flush=True)
number = 0
while True:
    client, _ = server.accept()
    number += 1
    log.write('accept %d\n' % number)
    pending = b''
    def read_line():
        global pending
        while b'\n' not in pending:
            more = client.recv(4096)
            if not more:
                return None
            pending += more
        line, pending = pending.split(b'\n', 1)
        return line.rstrip(b'\r').decode('latin-1')
    try:
        if greet:
            client.sendall(('n%d\n' % number).encode('latin-1'))
        for step in steps:
            verb = step[0]
            argument = step[1] if len(step) > 1 else ''
            if verb == 'send':
                client.sendall(argument.encode('latin-1').decode('unicode_escape').encode('latin-1'))
            elif verb == 'sleep':
                time.sleep(int(argument) / 1000.0)
            elif verb == 'line':
                log.write('got %s\n' % read_line())
            elif verb == 'data':
                while True:
                    line = read_line()
                    if line is None or line == '.':
                        break
                    log.write('data %s\n' % line)
            elif verb == 'close':
                break
            elif verb == 'tls':
                certificate, key = argument.split(';')
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(certificate, key)
                client = context.wrap_socket(client, server_side=True)
            elif verb == 'hold':
                while True:
                    line = read_line()
                    if line is None:
                        break
                    log.write('got %s\n' % line)
    except (OSError, ssl.SSLError):
        pass
    client.close()
)PY";

class LoopbackServer {
 public:
  // Steps' texts may hold \r, \n and \xNN escapes (Python's unicode_escape).
  // bindAddress: where it listens (another of this machine's addresses
  // for a test that needs a peer which is not loopback).
  explicit LoopbackServer(const std::vector<ServerStep>& steps, bool greet = false,
                          const std::string& bindAddress = "127.0.0.1") {
    std::string stepText;
    for (const ServerStep& step : steps) stepText += step.verb + " " + step.argument + "\n";
    start(kLoopbackServerScript, stepText, greet, bindAddress);
  }
  // Another server script, run with the same arguments: a file holding
  // setting, the greet flag ("0"), the log's path and the address to listen
  // on; it prints its port first.
  LoopbackServer(const char* script, const std::string& setting) {
    start(script, setting, false, "127.0.0.1");
  }
  ~LoopbackServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::remove((folder_ + "/server.py").c_str());
    std::remove((folder_ + "/steps.txt").c_str());
    std::remove(logPath_.c_str());
    ::rmdir(folder_.c_str());
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // The log once it holds text (the server reads on its own time), or as it
  // is after 30 s.
  std::string logOnceItHolds(const std::string& text) const {
    std::string now = log();
    for (int i = 0; i < 1200 && now.find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      now = log();
    }
    return now;
  }
  std::string log() const {
    std::ifstream file(logPath_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  static int& instances() {
    static int count = 0;
    return count;
  }
  void start(const char* scriptText, const std::string& setting, bool greet,
             const std::string& bindAddress) {
    const char* tmp = std::getenv("TMPDIR");
    folder_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/loopback-" +
              std::to_string(::getpid()) + "-" + std::to_string(++instances());
    ::mkdir(folder_.c_str(), 0700);
    std::ofstream(folder_ + "/server.py") << scriptText;
    std::ofstream(folder_ + "/steps.txt") << setting;
    logPath_ = folder_ + "/log.txt";
    std::ofstream(logPath_).close();
    // Made before the fork: the child of a process with threads may only
    // make calls that take no lock, and allocating takes one.
    const std::string script = folder_ + "/server.py";
    const std::string stepPath = folder_ + "/steps.txt";
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", "-I", script.c_str(), stepPath.c_str(),
              greet ? "1" : "0", logPath_.c_str(), bindAddress.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string first;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') first += c;
    ::close(out[0]);
    port_ = std::atoi(first.c_str());
  }
  std::string folder_;
  std::string logPath_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace norvane::testing
