/*
 * Supplies the default desktop and process services and holds the set in force. The dialog,
 * clipboard and link functions first check which kind of Qt application exists and give a
 * dismissed, empty or false answer when it cannot serve them. Processes are started through
 * posix_spawn without Qt. The installed set is shared by all threads under one mutex; callers
 * receive a copy, so a provider runs without that lock and may itself ask for or replace the
 * providers.
 */
#include <win/desktop.h>
#include <win/last_error.h>
#include <win/providers.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// The environment of this process, handed on unchanged to the programs it starts.
extern char **environ;

namespace {

// The cast yields null both when no application exists and when it is of a lesser kind. Dialogs
// need a QApplication, while the clipboard and links need just a QGuiApplication.
bool HasWidgets() { return qobject_cast<QApplication *>(QCoreApplication::instance()); }
bool HasGui() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()); }

QString FromUtf8(const std::string &text) { return QString::fromUtf8(text.data(), text.size()); }

// The button choice is a number within the masked bits, not a set of flags, so it is compared as a
// whole. Unlisted values get a lone Ok button.
QMessageBox::StandardButtons ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
  case MB_OKCANCEL:
    return QMessageBox::Ok | QMessageBox::Cancel;
  case MB_ABORTRETRYIGNORE:
    return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
  case MB_YESNOCANCEL:
    return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  case MB_YESNO:
    return QMessageBox::Yes | QMessageBox::No;
  case MB_RETRYCANCEL:
    return QMessageBox::Retry | QMessageBox::Cancel;
  default:
    return QMessageBox::Ok;
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
  case MB_ICONERROR:
    return QMessageBox::Critical;
  case MB_ICONQUESTION:
    return QMessageBox::Question;
  case MB_ICONWARNING:
    return QMessageBox::Warning;
  case MB_ICONINFORMATION:
    return QMessageBox::Information;
  default:
    return QMessageBox::NoIcon;
  }
}

// Buttons outside the list fall back to the same answer that is given when no box can be shown.
int AnswerOf(int button, UINT type) {
  switch (button) {
  case QMessageBox::Ok:
    return IDOK;
  case QMessageBox::Cancel:
    return IDCANCEL;
  case QMessageBox::Abort:
    return IDABORT;
  case QMessageBox::Retry:
    return IDRETRY;
  case QMessageBox::Ignore:
    return IDIGNORE;
  case QMessageBox::Yes:
    return IDYES;
  case QMessageBox::No:
    return IDNO;
  default:
    return DismissedAnswer(type);
  }
}

int QtMessageBox(const MessageBoxRequest &request) {
  // Without widgets the text goes to stderr, so the message is not lost, and the caller gets an
  // answer at once instead of blocking.
  if (!HasWidgets()) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return DismissedAnswer(request.type);
  }
  QMessageBox box(IconOf(request.type), FromUtf8(request.caption), FromUtf8(request.text),
                  ButtonsOf(request.type));
  if (request.type & (MB_SYSTEMMODAL | MB_TOPMOST))
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
  return AnswerOf(box.exec(), request.type);
}

std::optional<std::string> QtOpenFile(const OpenFileRequest &request) {
  if (!HasWidgets())
    return std::nullopt;
  QString path = QFileDialog::getOpenFileName(
      nullptr, FromUtf8(request.title), FromUtf8(request.directory), FromUtf8(request.filter));
  // Qt reports a cancelled dialog as an empty path.
  if (path.isEmpty())
    return std::nullopt;
  return path.toStdString();
}

std::optional<std::string> QtChooseFolder(const ChooseFolderRequest &request) {
  if (!HasWidgets())
    return std::nullopt;
  QString path = QFileDialog::getExistingDirectory(nullptr, FromUtf8(request.title),
                                                   FromUtf8(request.directory));
  if (path.isEmpty())
    return std::nullopt;
  return path.toStdString();
}

bool QtSetClipboardText(const std::string &text) {
  if (!HasGui())
    return false;
  QGuiApplication::clipboard()->setText(FromUtf8(text));
  return true;
}

std::optional<std::string> QtClipboardText() {
  if (!HasGui())
    return std::nullopt;
  return QGuiApplication::clipboard()->text().toStdString();
}

bool QtOpenUrl(const std::string &url) {
  if (!HasGui())
    return false;
  return QDesktopServices::openUrl(QUrl(FromUtf8(url)));
}

// Folds errno values into the few Win32 codes used here; ENOTDIR counts as not found because a
// part of the path is not a folder.
DWORD ErrorFromErrno(int error) {
  switch (error) {
  case ENOENT:
  case ENOTDIR:
    return ERROR_FILE_NOT_FOUND;
  case EACCES:
  case EPERM:
    return ERROR_ACCESS_DENIED;
  case ENOMEM:
  case EAGAIN:
    return ERROR_NOT_ENOUGH_MEMORY;
  default:
    return ERROR_INVALID_PARAMETER;
  }
}

int WaitForChild(pid_t child) {
  int status = 0;
  // A signal can interrupt the wait without the child having ended, so EINTR tries again.
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR)
      return -1;
  // A child that calls exit(3) gives 3; one killed by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProcessOutcome SpawnProcess(const ProcessRequest &request) {
  ProcessOutcome outcome;
  if (request.argv.empty() || request.argv[0].empty()) {
    outcome.error = ERROR_INVALID_PARAMETER;
    return outcome;
  }
  // These pointers borrow the strings in request.argv, which outlive the spawn call. The list must
  // end with a null pointer.
  std::vector<char *> argv;
  for (const auto &argument : request.argv)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The change of folder happens in the child, so this process and its other threads keep their
  // own working directory.
  if (!request.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());
  pid_t child = 0;
  // A bare name such as "tool" is looked up in PATH, while "./tool" or "/opt/tool" is taken as a
  // path.
  bool searchPath = request.argv[0].find('/') == std::string::npos;
  int error = searchPath ? posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ)
                         : posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The spawn functions return the error number directly instead of setting errno.
  if (error != 0) {
    outcome.error = ErrorFromErrno(error);
    return outcome;
  }
  outcome.started = true;
  // An unwaited child still has to be reaped or it would stay a zombie, so a detached thread waits
  // for it; exitCode then keeps its initial -1.
  if (request.wait)
    outcome.exitCode = WaitForChild(child);
  else
    std::thread([child] { WaitForChild(child); }).detach(); // reap it when it ends
  return outcome;
}

// Ends the process without running static destructors or atexit handlers, which could otherwise
// clash with threads still running. quick_exit does not flush stdio itself, so that is done first.
void EndProcess(UINT exitCode) {
  std::fflush(nullptr);
  std::quick_exit(static_cast<int>(exitCode));
}

std::mutex g_providersMutex;

// Call with g_providersMutex held, since it returns a reference to the shared set. The set is
// never deleted, so it stays usable while static objects are being destroyed.
Providers &Installed() {
  static Providers *providers = new Providers(DefaultProviders());
  return *providers;
}

// An empty std::function tests false, so a test can replace one provider and leave the others out.
template <class Member> void KeepDefault(Member &member, const Member &fallback) {
  if (!member)
    member = fallback;
}

} // namespace

Providers DefaultProviders() {
  Providers defaults;
  defaults.messageBox = QtMessageBox;
  defaults.openFile = QtOpenFile;
  defaults.chooseFolder = QtChooseFolder;
  defaults.setClipboardText = QtSetClipboardText;
  defaults.clipboardText = QtClipboardText;
  defaults.openUrl = QtOpenUrl;
  defaults.startProcess = SpawnProcess;
  defaults.exitProcess = EndProcess;
  return defaults;
}

Providers CurrentProviders() {
  std::lock_guard lock(g_providersMutex);
  return Installed();
}

Providers SetProviders(Providers providers) {
  Providers defaults = DefaultProviders();
  KeepDefault(providers.messageBox, defaults.messageBox);
  KeepDefault(providers.openFile, defaults.openFile);
  KeepDefault(providers.chooseFolder, defaults.chooseFolder);
  KeepDefault(providers.setClipboardText, defaults.setClipboardText);
  KeepDefault(providers.clipboardText, defaults.clipboardText);
  KeepDefault(providers.openUrl, defaults.openUrl);
  KeepDefault(providers.startProcess, defaults.startProcess);
  KeepDefault(providers.exitProcess, defaults.exitProcess);
  std::lock_guard lock(g_providersMutex);
  // After the swap the parameter holds the previous set, which goes back to the caller so that it
  // can be restored later.
  std::swap(Installed(), providers);
  return providers;
}
