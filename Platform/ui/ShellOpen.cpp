#include "Platform/ui/ShellOpen.h"

#include <sys/stat.h>

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <cctype>

namespace norvane {
namespace {

constexpr intptr_t kOpened = 33;
constexpr intptr_t kFileNotFound = 2;
constexpr intptr_t kNoAssociation = 31;

bool desktopOpen(const std::string& verb, const std::string& target) {
  (void)verb;
  const QString text = QString::fromStdString(target);
  QUrl url = QUrl(text);
  if (url.scheme().size() < 2) url = QUrl::fromLocalFile(text);  // a path, also "C:..."-less ones
  return QDesktopServices::openUrl(url);
}

ShellOpener& opener() {
  static ShellOpener installed;
  return installed;
}

bool hasScheme(const std::string& target) {
  const size_t colon = target.find(':');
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
  if (!hasScheme(what) && ::stat(what.c_str(), &info) != 0) return kFileNotFound;
  const std::string how = verb != nullptr ? verb : "open";
  const bool taken = opener() ? opener()(how, what) : desktopOpen(how, what);
  return taken ? kOpened : kNoAssociation;
}

void InstallShellOpener(ShellOpener opener_) { opener() = std::move(opener_); }

bool DesktopHandlesScheme(const std::string& scheme) {
  if (scheme.empty()) return false;
  for (char c : scheme) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
      return false;
  }
  QProcess query;
  query.start(QStringLiteral("xdg-mime"),
              {QStringLiteral("query"), QStringLiteral("default"),
               QStringLiteral("x-scheme-handler/") + QString::fromStdString(scheme)});
  if (!query.waitForFinished(5000)) {
    query.kill();
    query.waitForFinished(1000);
    return false;
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return false;
  return !query.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace norvane
