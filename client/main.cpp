// varnel: the scanning client. Starts as one instance per user, signs in and shows the
// main window; a link of the scheme "zirirez" starts it with the URL as its argument.
#include "crashreport.h"
#include "globals.h"
#include "launchargs.h"
#include "robotwebhook.h"
#include "singleinstance.h"
#include "urlscheme.h"
#include "windowapp.h"

#include <ui/web_browser.h>

#include <win/desktop.h>
#include <win/folders.h>
#include <win/message_queue.h>
#include <win/thread.h>

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  InstallCrashFilter();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // The arguments as given: Qt may take its own out of argv.
  std::vector<std::string> args(argv, argv + argc);
  // Qt may reorder argv: the texts are scrubbed where they were given.
  const std::vector<char *> given(argv, argv + argc);
  DuiLib::PrepareWebEngine();
  QApplication application(argc, argv);
  // Tokens and a prefilled password leave the process's command line at once.
  ScrubArguments(given);
  SetUiThread(GetCurrentThreadId());
  if (QGuiApplication::platformName() == "offscreen")
    AnswerMessageBoxesOnStderr();
  g_strRobotWebhook = ReadRobotWebhook().address;
  SingleInstance instance;
  if (instance.IsFirst())
    InstallUrlSchemeHandler(win::ModuleFileName());
  return g_App.RunMessageLoop(args, &instance);
}
