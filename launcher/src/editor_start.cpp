/*
 * Locates the editor's executable and launches it as a separate process. findEditor tries the
 * launcher's own directory first and then walks the colon-separated search path, returning the
 * first candidate that is a regular file the user may execute. startEditorDetached runs that path
 * with the system environment plus one added variable.
 */
#include "launcher/editor_start.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace launcher {

namespace {
bool isExecutableFile(const std::filesystem::path& p) {
  std::error_code ec;
  // An error from is_regular_file, such as a missing file, counts as not found; access checks
  // execute permission for the real user.
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}
} // namespace

std::optional<std::filesystem::path> findEditor(const std::filesystem::path& launcherDir,
                                                std::string_view searchPath) {
  if (launcherDir.is_absolute() && isExecutableFile(launcherDir / kEditorProgram))
    return launcherDir / kEditorProgram;
  while (!searchPath.empty()) {
    const auto colon = searchPath.find(':');
    const std::string_view entry = searchPath.substr(0, colon);
    searchPath =
        colon == std::string_view::npos ? std::string_view{} : searchPath.substr(colon + 1);
    const std::filesystem::path dir(entry);
    if (entry.empty() || !dir.is_absolute()) continue;
    if (isExecutableFile(dir / kEditorProgram)) return dir / kEditorProgram;
  }
  return std::nullopt;
}

bool startEditorDetached(const std::filesystem::path& program, std::string* error) {
  QProcess process;
  process.setProgram(QString::fromStdString(program.string()));
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DSK_WINDOW_STATE"), QStringLiteral("maximized"));
  process.setProcessEnvironment(env);
  qint64 pid = 0;
  if (process.startDetached(&pid)) return true;
  if (error) *error = process.errorString().toStdString();
  return false;
}

} // namespace launcher
