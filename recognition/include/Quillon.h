// Public interface of the answer-sheet recognition library.
#pragma once

#include <memory>
#include <string>
#include <vector>

#define QUILLON_API __attribute__((visibility("default")))

namespace Json {
class Value;
}

// One page image handed to the library: top-down rows of 32-bit pixels in blue, green,
// red, alpha order. The buffer belongs to the caller and is only read during a call.
struct IMAGE_INFO {
  int nSize = 0; // bytes of the pixel buffer (at least nHeight x nStep, less the last padding)
  unsigned char *pData = nullptr;
  int nChannels = 4;  // bytes a pixel; must be 4
  int nBitCount = 32; // for information only
  int nWidth = 0;
  int nHeight = 0;
  int nStep = 0; // bytes from one row to the next, at least nWidth x 4 (0: rows packed)
};

// Results of recog_attach and recog_attach_correction besides 0 (attached) and -1 (failed).
enum RecogAttachCode : int {
  RECOG_PAGE_NO_ANCHOR = 0x11111, // one page's anchors missing (internal, folded below)
  RECOG_ERR_FRONT_ANCHOR = 0x11112,
  RECOG_ERR_BACK_ANCHOR = 0x11113,
  RECOG_ERR_BOTH_ANCHOR = 0x11114,
  RECOG_ERR_TITLE_MISMATCH = 0x11115,
  RECOG_ERR_DOG_EAR = 0x20001,
};

// One choice group's marks, as collected by GetResult.
struct AnswerGroup {
  int nIndex = 0;
  std::vector<int> vecMarks;
};

struct Answer_ {
  std::string strExamNo; // not filled by the library
  std::vector<AnswerGroup> vecGroups;
};

struct RecogEngine;
struct QuillonTools;

// How the library reports an image-library exception: caption and text. By default the text
// goes to the library log and standard error and nothing blocks; a host installs its own.
using QuillonNotifier = void (*)(const std::string &caption, const std::string &text);
QUILLON_API QuillonNotifier SetQuillonNotifier(QuillonNotifier notifier);

// Why the calling thread's last call into a recognizer failed (a refused template, image, sheet
// or area list), in words; empty after a call that succeeded. The library log has it too.
QUILLON_API std::string QuillonLastError();

// One recognizer: one template (front and back) and at most one attached sheet. A recognizer
// serves one thread at a time; several recognizers may work on several threads at once.
class QUILLON_API TZQuillon {
public:
  TZQuillon();
  ~TZQuillon();
  TZQuillon(const TZQuillon &) = delete;
  TZQuillon &operator=(const TZQuillon &) = delete;

  int config_setup(const std::string &templateText, int count, const IMAGE_INFO images[]);
  int recog_attach(int count, const IMAGE_INFO scans[], int hint, int rotation0, int reserved,
                   int rotation1);
  int recog_numberCode(int useZxing);
  int recog_detect_objects();
  int recog_fetch(std::string &out);
  int recog_detect_isolatedOption(int page, int left, int top, int right, int bottom, int mode);
  int recog_image(int page, const std::string &extension, std::string &out,
                  const std::vector<int> &parameters);
  int recog_detach();
  void recog_clearCache();
  int recog_Paras(double low, double high);
  int recog_attach_correction(int count, const IMAGE_INFO scans[], std::string &templateText,
                              std::string &secretAreas, std::string &locations, int &angle,
                              int &swapped, int hint, int rotation0, int reserved, int rotation1);
  int recog_memory();
  int InitGlog(const std::string &name);
  int CloseGlog();

  int test_recog_front(int count, const IMAGE_INFO scans[], int &frontScan, int &angle);
  int test_recog_correct(Json::Value &document, std::string &out, std::string path1,
                         std::string path2, int count, const IMAGE_INFO scans[], int hint,
                         int rotation0, int reserved, int rotation1);
  int test_recog_opts_rect(std::string frontPath, std::string backPath, int count,
                           const IMAGE_INFO scans[]);
  int test_recog_opts_res(std::string picturePath, std::string layoutText, std::string &out,
                          int count, const IMAGE_INFO scans[]);

private:
  // Tools and tests reach the private entries through QuillonTools.
  friend struct QuillonTools;

  std::string GetBarcode();
  void GetResult(Answer_ &answer);
  int GetUsedNodesSize();
  int GetValidNodesSize();
  int JudgeSingleOption_Test();
  int QuillonInitTemplate(const std::string &templateText, const char *front, unsigned frontLength,
                          const char *back, unsigned backLength);
  int QuillonInitTemplate(const std::string &templateText, const char *front, unsigned frontLength,
                          int frontRows, int frontCols, int frontType, const char *back,
                          unsigned backLength, int backRows, int backCols, int backType);
  int QuillonInitImg(const char *front, unsigned frontLength, const std::string &frontName,
                     const char *back, unsigned backLength, const std::string &backName,
                     const std::string &debugFolder);
  int QuillonInitImg(const char *front, unsigned frontLength, int frontRows, int frontCols,
                     int frontType, const std::string &frontName, const char *back,
                     unsigned backLength, int backRows, int backCols, int backType,
                     const std::string &backName, const std::string &debugFolder, int conversion);
  int RedressImage();
  void SetDebugInformationMode(int mode);
  void SetTempDir(const std::string &folder);

  std::unique_ptr<RecogEngine> m_pEngine;
};
