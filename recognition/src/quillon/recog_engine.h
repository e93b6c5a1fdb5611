// The engine record behind one TZQuillon: one template and at most one attached sheet. Each
// method forwards to the free function of its stage; the header named beside a group holds it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

#include "Quillon.h"
#include <quillon/paper_slot.h>
#include <quillon/template_model.h>
#include <quillon/title_correlation.h>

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
  // Not a member of the designed record: the attach's title matching keeps the crop's spectrum
  // and its buffers from sheet to sheet.
  quillon::TitleCorrelator m_titleCorrelator;
  // Nor this: the last grey attach found the title only doubtfully and read it as another, so
  // its mismatch outweighs what registration says of the pages.
  bool m_bTitleMismatchFirst = false;

  // template_setup.h: parse, take the images, analyse, check the regions. 0 or -1.
  int SetupTemplate(const std::string &templateText, int count, const IMAGE_INFO images[]);

  // sheet_attach.h: identify, turn, scale and store both pages; grey (0, -1 or
  // RECOG_ERR_TITLE_MISMATCH, after reading the title) and colour (0 or -1).
  int IdentifyPageWithTitle(int count, const IMAGE_INFO scans[], int hint, int rotation0,
                            int rotation1);
  int AttachPages(int count, const IMAGE_INFO scans[], int hint, int rotation0, int rotation1);

  // page_loop.h: register both slots; 0, -1 or an anchor or folded-corner code.
  int RegisterPages(Json::Value &images);
  int RegisterPagesColor(Json::Value &images);

  // corrected_attach.h: the grey attach without title reading, with the three texts brought to
  // the sheet's size (sheetScales: front and back, template-sized page to its scan; empty when
  // the caller gave the orientation), then its page loop, which rewrites the texts where
  // anchors carried the fit.
  int AttachPagesCorrection(int count, const IMAGE_INFO scans[], std::string &templateText,
                            std::string &secretAreaText, std::string &locationText, int &angle,
                            int &swapped, int hint, int rotation0, int rotation1,
                            std::array<cv::Mat, 2> &sheetScales);
  int RegisterPagesCorrection(Json::Value &images, std::string &templateText,
                              std::string &secretAreaText, std::string &locationText,
                              const std::array<cv::Mat, 2> &sheetScales);

  // number_code.h, option_judgement.h, isolated_option.h: readings of an attached sheet.
  int ReadNumberCode(int useZxing);
  int JudgeObjects();
  int JudgeIsolatedOption(int page, const quillon::TemplateRect &box, int mode);
  int JudgeSingleOptionTest();

  // result_output.h: outputs and release.
  int EncodePageImage(int page, const std::string &extension, std::string &out,
                      const std::vector<int> &parameters);
  void CollectAnswers(Answer_ &answer) const;
  int DetachPages();
  void ClearPageCache();

  // test_entries.h and option_dumps.h: test and tool entries.
  int IdentifyFrontTest(int count, const IMAGE_INFO scans[], int &scanIndex, int &angle);
  int AttachPagesTest(int count, const IMAGE_INFO scans[], int hint, int rotation0, int rotation1);
  int DumpCorrectionTest(Json::Value &document, std::string &out, const std::string &frontPath,
                         const std::string &backPath);
  int DumpOptionRects(const std::string &frontPath, const std::string &backPath, int count,
                      const IMAGE_INFO scans[]);
  int DumpOptionResults(const std::string &picturePath, const std::string &layoutText,
                        std::string &out, int count, const IMAGE_INFO scans[]);

  // buffer_init.h: set-up and attach from encoded image bytes. 0 or -1.
  int InitTemplateEncoded(const std::string &templateText, const char *front, unsigned frontLength,
                          const char *back, unsigned backLength);
  int InitTemplateSized(const std::string &templateText, const char *front, unsigned frontLength,
                        int frontRows, int frontCols, int frontType, const char *back,
                        unsigned backLength, int backRows, int backCols, int backType);
  int InitImagesEncoded(const char *first, unsigned firstLength, const std::string &firstName,
                        const char *second, unsigned secondLength, const std::string &secondName,
                        const std::string &debugFolder);
  int InitImagesSized(const char *first, unsigned firstLength, int firstRows, int firstCols,
                      int firstType, const std::string &firstName, const char *second,
                      unsigned secondLength, int secondRows, int secondCols, int secondType,
                      const std::string &secondName, const std::string &debugFolder,
                      int conversion);
  // The record's own names of the two images and debug folder (debug_folders.h makes them).
  void SetImageNames(const std::string &frontName, const std::string &backName,
                     const std::string &debugFolder);
};
