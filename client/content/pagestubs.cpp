// The pages that only choose an exam and a course so far; what each does with them comes
// with the page itself.
#include <content/contentprogress.h>

#include <globals.h>
#include <windowmessages.h>

ContentProgress::ContentProgress(WindowTask *pTask) : ContentBase(613, pTask) {}

bool ContentProgress::Activate() {
  ContentBase::Activate();
  m_bConfirmChange = 0;
  LoadExams(0);
  return true;
}
