// The engine record behind one TZQuillon: one template and at most one attached sheet.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "Quillon.h"
#include "paper_slot.h"
#include "sheet_attach.h"
#include "template_model.h"

struct RecogEngine {
  std::vector<quillon::TemplatePage> m_vecPages; // two when configured
  std::vector<quillon::PaperSlot> m_papers;      // two while a sheet is attached: front, back
  Json::Value m_jsConfig;                        // the parsed template text
  Json::Value m_jsResult;                        // the result document of the last attach
  double m_dFillLow = 0.62;
  double m_dFillHigh = 0.66;
  int m_nDebugMode = 0;
  std::string m_strBarcode;
  std::string m_strTempDir = "./";
  std::string m_strFrontStem;
  std::string m_strBackStem;
  std::string m_strFrontName;
  std::string m_strBackName;
  std::string m_strDebugFolder;
  int m_szPoolBase[2] = {0, 0};

  // Template set-up: parse, take the images, analyse, check the regions. 0 or -1.
  int SetupTemplate(const std::string &templateText, int count, const IMAGE_INFO images[]);

  // Attach paths: grey (0, -1 or RECOG_ERR_TITLE_MISMATCH) and colour (0 or -1).
  int IdentifyPageWithTitle(int count, const IMAGE_INFO scans[], int hint, int rotation0,
                            int rotation1);
  int AttachPages(int count, const IMAGE_INFO scans[], int hint, int rotation0, int rotation1);
  // Both paths: identify, turn, scale and store the pages (colour adds the colour copies).
  int AttachSheet(int count, const IMAGE_INFO scans[], int hint, int rotation0, int rotation1,
                  bool colour);
  // Reads the front's title and compares it with the template's: 0 or the mismatch code.
  int CheckTitleText(const cv::Mat &front, const quillon::TitleMatch &best);
  void CopyGroupsToSlots();
  void StoreGreyPages(const cv::Mat &front, const cv::Mat &back);
  void StoreColorPages(const cv::Mat &front, const cv::Mat &back);
  // Page loops: register both slots; 0, -1 or an anchor or folded-corner code.
  int RegisterPages(Json::Value &images);
  int RegisterPagesColor(Json::Value &images);
  int RunPageLoop(Json::Value &images, bool colour);

  // Corrected attach for template checking, with the wrapper of recog_attach.
  int AttachCorrection(int count, const IMAGE_INFO scans[], std::string &templateText,
                       std::string &secretAreas, std::string &locations, int &angle, int &swapped,
                       int hint, int rotation0, int rotation1);

  // Readings of an attached sheet.
  int ReadNumberCode(int useZxing);
  int JudgeObjects();
  int JudgeIsolatedOption(int page, const quillon::TemplateRect &box, int mode, int detail[4]);
  int JudgeSingleOptionTest();

  // Outputs and release.
  int EncodePageImage(int page, const std::string &extension, std::string &out,
                      const std::vector<int> &parameters);
  void CollectAnswers(Answer_ &answer) const;
  int DetachPages();
  void ClearPageCache();

  // Test and tool entries.
  int TestRecogFront(int count, const IMAGE_INFO scans[], int &frontScan, int &angle);
  int TestRecogCorrect(Json::Value &document, std::string &out, const std::string &path1,
                       const std::string &path2, int count, const IMAGE_INFO scans[], int hint,
                       int rotation0, int rotation1);
  int TestOptionRects(const std::string &frontPath, const std::string &backPath, int count,
                      const IMAGE_INFO scans[]);
  int TestOptionResults(const std::string &picturePath, const std::string &layoutText,
                        std::string &out, int count, const IMAGE_INFO scans[]);
  int InitTemplateFromBuffers(const std::string &templateText, const char *front,
                              unsigned frontLength, int frontRows, int frontCols, int frontType,
                              const char *back, unsigned backLength, int backRows, int backCols,
                              int backType);
  int InitImagesFromBuffers(const char *front, unsigned frontLength, int frontRows, int frontCols,
                            int frontType, const std::string &frontName, const char *back,
                            unsigned backLength, int backRows, int backCols, int backType,
                            const std::string &backName, const std::string &debugFolder, int flags);
};
