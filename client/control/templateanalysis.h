// The template editor's bridge to the analysis library: the calls a page makes, behind a small
// interface so tests can script the library's replies, and the free functions that hand a
// page image to it (grey set-up, denoise) and pass the analysis parameters.
#pragma once

#include <imagehelpers.h>

#include <memory>
#include <string>

// The analysis library's operations as the page calls them (the library's own names).
class FennixApi {
public:
  virtual ~FennixApi() = default;
  virtual int InterfaceRGB2Gray(const unsigned char *pixels, int size, int bytesPerPixel, int width,
                                int height, int stride, std::string &reply, bool encoded) = 0;
  virtual int InterfaceInitiate(const unsigned char *pixels, int size, int bytesPerPixel, int width,
                                int height, int stride) = 0;
  virtual int InterfaceDenoise(unsigned char *pixels, int size, int bytesPerPixel, int width,
                               int height, int stride, int level) = 0;
  virtual int InterfaceFirstClusterPara(int horizontal, int vertical) = 0;
  virtual int InterfaceRectangleLength(int maxWidth, int minWidth, int maxHeight,
                                       int minHeight) = 0;
  virtual int InterfaceOCR(int left, int top, int right, int bottom, std::wstring &text) = 0;
  virtual int InterfaceRecRow(int left, int top, int right, int bottom, std::string &reply) = 0;
  virtual int InterfaceRecCol(int left, int top, int right, int bottom, std::string &reply) = 0;
  virtual int InterfaceRecRow2(int left, int top, int right, int bottom, int mode,
                               std::string &reply) = 0;
  virtual int InterfaceSetArea(int left, int top, int right, int bottom, int type,
                               std::string &reply) = 0;
  virtual int InterfaceRecBlack(int left, int top, int right, int bottom, std::string &reply) = 0;
  virtual int InterfaceGetAllAnchors(std::string &reply) = 0;
};

// The real library: one analysis object.
std::unique_ptr<FennixApi> MakeFennix();

// Sets the library's analysis image up from the page image: the image is made grey by the
// library and the holder takes that grey image. The set-up's result; -1 when the grey image
// could not be copied (the holder is then left as it was).
int InitiateFromImage(FennixApi &fennix, SharedBitmap &image);
// Denoises the image's pixels in place: the lock's or the library's result.
int DenoiseImage(FennixApi &fennix, SharedBitmap &image, int level);
int GetAllAnchors(FennixApi &fennix, std::string &reply);
int SetFirstClusterPara(FennixApi &fennix, int para1, int para2);
// The block filter stored like a rect (largest width, largest height, largest + smallest
// width, largest + smallest height) goes over as largest and smallest of each.
int SetRectangleLength(FennixApi &fennix, int left, int top, int right, int bottom);
// Wide text in the ANSI code page.
std::string WideToAnsi(const std::wstring &text);
