// The engine record behind one TZQuillon: one template and at most one attached sheet.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

#include "Quillon.h"
#include "page_registration.h"
#include "paper_slot.h"
#include "sheet_attach.h"
#include "template_model.h"
#include "title_correlation.h"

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
  quillon::TitleCorrelator m_titleCorrelator; // the attach's title matching, kept between sheets

  // Template set-up: parse, take the images, analyse, check the regions. 0 or -1.
  int SetupTemplate(const std::string &templateText, int count, const IMAGE_INFO images[]);

  // Attach paths: grey (0, -1 or RECOG_ERR_TITLE_MISMATCH) and colour (0 or -1).
  int IdentifyPageWithTitle(int count, const IMAGE_INFO scans[], int hint, int rotation0,
                            int rotation1);
  int AttachPages(int count, const IMAGE_INFO scans[], int hint, int rotation0, int rotation1);
  // Both paths: identify, turn, scale and store the pages (colour adds the colour copies).
  int AttachSheet(int count, const IMAGE_INFO scans[], int hint, int rotation0, int rotation1,
                  const quillon::AttachSteps &steps,
                  quillon::SheetIdentification *identification = nullptr);
  // Reads the front's title and compares it with the template's: 0 or the mismatch code.
  int CheckTitleText(const cv::Mat &front, const quillon::TitleMatch &best);
  void CopyGroupsToSlots();
  void StoreGreyPages(const cv::Mat &front, const cv::Mat &back);
  // The same for two pool images of owner, which the slots take over instead of copying; the
  // caller's pointers stay valid, naming the images the slots now hold.
  void StoreGreyPages(quillon::PoolMatHolder &owner, cv::Mat *front, cv::Mat *back);
  void StoreColorPages(const cv::Mat &front, const cv::Mat &back);
  // Page loops: register both slots; 0, -1 or an anchor or folded-corner code.
  int RegisterPages(Json::Value &images);
  int RegisterPagesColor(Json::Value &images);
  int RunPageLoop(Json::Value &images, bool colour);
  // The loop with the registration of each page (context, title shift, page index) given.
  using RegisterOnePage =
      std::function<int(quillon::RegistrationContext &, const int shift[2], int page)>;
  int RunPageLoop(Json::Value &images, bool colour, const RegisterOnePage &registerPage);

  // Corrected attach for template checking: the grey attach without title reading, with the
  // three texts brought to the sheet's size (sheetScales: front and back, template-sized page
  // to its scan; empty when the caller gave the orientation). 0 or -1.
  int AttachPagesCorrection(int count, const IMAGE_INFO scans[], std::string &templateText,
                            std::string &secretAreaText, std::string &locationText, int &angle,
                            int &swapped, int hint, int rotation0, int rotation1,
                            std::array<cv::Mat, 2> &sheetScales);
  // Its page loop: 0, -1 or an anchor or folded-corner code.
  int RegisterPagesCorrection(Json::Value &images, std::string &templateText,
                              std::string &secretAreaText, std::string &locationText,
                              const std::array<cv::Mat, 2> &sheetScales);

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
  int IdentifyFrontTest(int count, const IMAGE_INFO scans[], int &scanIndex, int &angle);
  int AttachPagesTest(int count, const IMAGE_INFO scans[], int hint, int rotation0, int rotation1);
  int DumpCorrectionTest(Json::Value &document, std::string &out, const std::string &frontPath,
                         const std::string &backPath);
  int DumpOptionRects(const std::string &frontPath, const std::string &backPath, int count,
                      const IMAGE_INFO scans[]);
  int DumpOptionResults(const std::string &picturePath, const std::string &layoutText,
                        std::string &out, int count, const IMAGE_INFO scans[]);

  // Set-up and attach from encoded image bytes. 0 or -1.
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
  // The turn (start angle, or 180 for a half turn more) under which page 0's title block shows
  // on the image; turned receives the turned, template-sized image. 0 or -1.
  int FindTitleOrientation(const cv::Mat &image, int &angle, cv::Mat &turned);
  // Names, stems and debug folder of the buffer entries; the debug folders are made.
  void SetImageNames(const std::string &frontName, const std::string &backName,
                     const std::string &debugFolder);
};
