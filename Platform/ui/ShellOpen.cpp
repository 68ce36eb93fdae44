/*
 * Opens files and addresses through the desktop and tells whether a scheme has a handler there.
 * ShellExecute checks that a path exists, then hands the target to the installed opener or else to
 * desktopOpen. DesktopHandlesScheme takes its answer from a table that PrefetchDesktopSchemes
 * fills from a background thread, or asks xdg-mime itself when the scheme is not in it. One mutex
 * guards the table, and each answer has its own for the wait.
 */
#include "Platform/ui/ShellOpen.h"

#include <sys/stat.h>

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <cctype>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/core/ProgramStart.h"

namespace norvane {
namespace {

// Callers test for a value above 32, so 33 is the lowest that means success.
constexpr intptr_t kOpened = 33;
constexpr intptr_t kFileNotFound = 2;
constexpr intptr_t kNoAssociation = 31;

bool desktopOpen(const std::string& verb, const std::string& target) {
  (void)verb;
  const QString text = QString::fromStdString(target);
  QUrl url = QUrl(text);
  // A one-letter scheme is a drive letter: "C:/a.txt" parses with the scheme "c" and "/tmp/a.txt"
  // with none, so both become file URLs.
  if (url.scheme().size() < 2) url = QUrl::fromLocalFile(text);  // a path, also "C:..."-less ones
  return QDesktopServices::openUrl(url);
}

ShellOpener& opener() {
  static ShellOpener installed;
  return installed;
}

bool hasScheme(const std::string& target) {
  const size_t colon = target.find(':');
  // A colon at index 0 or 1 makes no scheme: "C:/a.txt" has it at 1 and is checked as a path,
  // "mailto:x" at 6 and is not.
  if (colon == std::string::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = target[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
      return false;
  }
  return true;
}

}  // namespace

intptr_t ShellExecute(WindowHandle owner, const char* verb, const char* target,
                      const char* parameters, const char* folder, int showCommand) {
  (void)owner, (void)parameters, (void)folder, (void)showCommand;
  if (target == nullptr || *target == '\0') return kFileNotFound;
  const std::string what = target;
  struct stat info {};
  // An address has no file to look for, so just paths are checked. A relative path is taken from
  // the process's current folder, as folder is not used.
  if (!hasScheme(what) && ::stat(what.c_str(), &info) != 0) return kFileNotFound;
  const std::string how = verb != nullptr ? verb : "open";
  const bool taken = opener() ? opener()(how, what) : desktopOpen(how, what);
  return taken ? kOpened : kNoAssociation;
}

void InstallShellOpener(ShellOpener opener_) { opener() = std::move(opener_); }

namespace {

bool isSchemeName(const std::string& scheme) {
  if (scheme.empty()) return false;
  for (char c : scheme) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
      return false;
  }
  return true;
}

bool askDesktop(const std::string& scheme) {
  constexpr int kQueryTimeoutMs = 5000;
  std::string output;
  ProgramStartOptions options;
  options.discardErrors = true;
  if (RunProgramForOutput({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme},
                          kQueryTimeoutMs, &output, options) != 0)
    return false;
  // Success with blank output means no default handler: "\n" gives false, a printed name true.
  return output.find_first_not_of(" \t\r\n") != std::string::npos;
}

// An answer asked for ahead of time, on its own thread.
struct SchemeAnswer {
  std::mutex mutex;
  std::condition_variable ready;
  // Set once, together with handled and under mutex; the wait tests it, so an answer that came
  // before the wait is not missed.
  bool done = false;
  bool handled = false;
};

// Never destroyed: the thread that asks may still run while the process ends.
std::mutex& answersMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::map<std::string, std::shared_ptr<SchemeAnswer>>& answers() {
  static auto* table = new std::map<std::string, std::shared_ptr<SchemeAnswer>>;
  return *table;
}

}  // namespace

void PrefetchDesktopSchemes(const std::vector<std::string>& schemes) {
  std::vector<std::pair<std::string, std::shared_ptr<SchemeAnswer>>> work;
  {
    std::lock_guard<std::mutex> lock(answersMutex());
    for (const std::string& scheme : schemes) {
      if (!isSchemeName(scheme) || answers().count(scheme) != 0) continue;
      auto answer = std::make_shared<SchemeAnswer>();
      // Entered before the thread starts, so a DesktopHandlesScheme call right after this function
      // finds the entry and waits. A scheme named twice in the list is found here the second time
      // and asked once.
      answers()[scheme] = answer;
      work.emplace_back(scheme, std::move(answer));
    }
  }
  if (work.empty()) return;
  std::thread([work = std::move(work)] {
    for (const auto& [scheme, answer] : work) {
      const bool handled = askDesktop(scheme);
      {
        std::lock_guard<std::mutex> lock(answer->mutex);
        answer->handled = handled;
        answer->done = true;
      }
      answer->ready.notify_all();
    }
  }).detach();
}

bool DesktopHandlesScheme(const std::string& scheme) {
  if (!isSchemeName(scheme)) return false;
  std::shared_ptr<SchemeAnswer> answer;
  {
    std::lock_guard<std::mutex> lock(answersMutex());
    const auto found = answers().find(scheme);
    if (found != answers().end()) answer = found->second;
  }
  // An answer asked for here is not stored, so the next call asks again; a prefetched one stays
  // for the life of the process.
  if (answer == nullptr) return askDesktop(scheme);
  // The table's lock is already released, so a slow answer does not hold up calls about other
  // schemes.
  std::unique_lock<std::mutex> lock(answer->mutex);
  answer->ready.wait(lock, [&] { return answer->done; });
  return answer->handled;
}

}  // namespace norvane
