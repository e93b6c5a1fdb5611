// Re-recognition of the shown sheet once the operator said whether page 1 is the front: the
// pages as the views show them (turns included) are recognised with the remembered
// template on the pool, behind the page's loading overlay; the paper is then changed on the
// UI thread under the page's mutex (an upload worker may hold it), and shown again.
#include <content/result/paneleditor.h>

#include <content/contentbase.h>
#include <content/result/answertexts.h>
#include <globalblocks.h>
#include <imageresult.h>

#include <win/desktop.h>
#include <win/path_sanitiser.h>
#include <win/sync.h>

#include <algorithm>
#include <vector>

using namespace DuiLib;

namespace {

// Bits of a paper's mask that recognition does not decide: a running upload's removal mark
// and a failed upload.
constexpr RecogErrorMask kKeptBits = kDeleteAfterUpload | (1u << 8);

} // namespace

struct PanelEditor::Recognition {
  RecogTemplate remembered;
  SharedBitmap views[2];
  int exchange = 0;
  std::string root; // the re-recognition root of the day
  std::string room; // the paper's exam room, or empty
  unsigned shown = 0;

  RecogErrorMask mask = 0;
  _RECOG_ANSWER answers;
  win::UniqueHGlobal outputs[2];
  SharedBitmap pictures[2]; // the recognised pages, decoded here rather than on the UI thread

  // Pool thread: 1 recognised, or negative.
  int Run() {
    win::UniqueHGlobal pages[2];
    HGLOBAL raw[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
      if (!views[i] || SaveImageToMemory(views[i], &raw[i], nullptr, 0) < 0)
        raw[i] = nullptr;
      pages[i].reset(raw[i]);
    }
    std::vector<HGLOBAL> images(static_cast<std::size_t>(remembered.count));
    for (int i = 0; i < remembered.count; ++i)
      images[static_cast<std::size_t>(i)] = remembered.Image(i);
    ImageResult recognizer;
    if (recognizer.config_setup(remembered.config, remembered.count, images.data()) < 0)
      return -1;
    HGLOBAL recognised[2] = {nullptr, nullptr};
    const int result = recognizer.recog_image(raw, mask, answers, recognised, 0, exchange);
    outputs[0].reset(recognised[0]);
    outputs[1].reset(recognised[1]);
    if (result < 0)
      return result;

    std::string folder = root;
    if (!room.empty())
      folder += "/" + win::SanitisePathComponent(room);
    folder += "/recog";
    const std::string number = win::SanitisePathComponent(answers.examNo);
    WriteHGlobalToFile(folder, number + "_1.jpg", outputs[0].get());
    WriteHGlobalToFile(folder, number + "_2.jpg", outputs[1].get());
    for (int i = 0; i < 2; ++i) {
      HGLOBAL page = outputs[i].get();
      if (page)
        LoadBitmapFromHGlobal(pictures[i], &page, FALSE);
    }
    return result;
  }
};

int PanelEditor::ReRecognize() {
  COptionUI *front = Option("ResultPCPerper1");
  COptionUI *back = Option("ResultPCPerper2");
  const bool frontChosen = front->IsVisible() && front->IsSelected();
  const bool backChosen = back->IsVisible() && back->IsSelected();
  if (!frontChosen && !backChosen) {
    ::MessageBox(m_hOwner, "未确定是否为正面试卷~", "提示", MB_OK);
    return -1;
  }
  auto job = std::make_shared<Recognition>();
  job->exchange = frontChosen ? 0 : 1;
  front->Selected(false, false);
  back->Selected(false, false);
  if (!m_pNode || !m_pNodes)
    return -1;

  job->remembered = GetRecogTemplate();
  if (job->remembered.count == 0)
    return 0;
  ContentBase *page = OwningPage();
  if (!page)
    return -1;
  for (int i = 0; i < 2; ++i)
    if (m_pPages[i])
      m_pPages[i]->GetImage(job->views[i]);
  job->root = GetRecogRoot();
  job->room = m_pNode->student.examRoomNo;
  job->shown = m_nShown;

  page->ShowLoading(0, "正在重新识别，请稍候...");
  const int posted = page->RunAsync(
      0, [job](int) { return job->Run(); },
      [this, page, job](int, int result) {
        page->ShowLoading(-1, nullptr);
        // The paper went meanwhile, or recognition failed: nothing changes.
        if (result >= 0 && job->shown == m_nShown)
          FinishReRecognize(*job);
      });
  if (posted < 0) {
    page->ShowLoading(-1, nullptr);
    return posted;
  }
  return 0;
}

void PanelEditor::FinishReRecognize(const Recognition &job) {
  bool listed = false;
  if (m_hmData)
    WaitForSingleObject(m_hmData, INFINITE);
  for (const _RESULT_NODE *other : *m_pNodes)
    if (other != m_pNode && !job.answers.examNo.empty() &&
        other->student.examNo == job.answers.examNo)
      listed = true;
  FreePageImages(*m_pNode);
  m_pNode->pageImages.resize(std::max<std::size_t>(m_pNode->pageImages.size(), 2));
  for (int i = 0; i < 2; ++i)
    m_pNode->pageImages[static_cast<std::size_t>(i)] = CopyHGlobal(job.outputs[i].get());
  // The files and addresses were of the pages as they came: the recognised ones are written
  // and uploaded anew, so the saved result names the pages it was read from.
  for (auto *names : {&m_pNode->pagePaths, &m_pNode->pageUrls})
    for (std::string &name : *names)
      name.clear();
  m_pNode->answer = job.answers;
  m_pNode->errorMask = job.mask | (m_pNode->errorMask & kKeptBits);
  BuildAnswerStrings(m_pNode->objectiveText, m_pNode->chosenText, m_pNode->answer);
  const std::string schoolId = m_pNode->student.schoolId;
  _RECOG_ANSWER shown = m_pNode->answer;
  if (m_hmData)
    ReleaseMutex(m_hmData);

  if (listed) {
    const std::string text = "识别出该考号(" + job.answers.examNo + ")已在列表~";
    ::MessageBox(m_hOwner, text.c_str(), "提示", MB_OK);
  }
  if (m_fnRecognised)
    m_fnRecognised();

  // The recognised pages, decoded on the pool from the blocks the paper now holds copies of.
  ShowPaper(shown, job.pictures, m_fnAction, m_pSchools, true, nullptr, 0);
  SelectPage(-1);
  SelectPage(0);
  if (m_pSchools)
    SelectSchool(schoolId);

  FindSubControl("ButtonReRecog")->SetVisible(false);
  Option("ResultPCPerper1")->SetVisible(false);
  Option("ResultPCPerper2")->SetVisible(false);
  FindSubControl("ResultPCPerper")->SetVisible(false);
  FindSubControl("ButtonModify")->SetEnabled(true);
  m_nAngle[0] = m_nAngle[1] = 0;
}
