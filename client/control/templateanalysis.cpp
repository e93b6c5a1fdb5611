/*
 * Carries page images and analysis parameters to the fennix library. FennixLibrary passes each
 * FennixApi call on to its one interfaceP object, and the image functions lock a SharedBitmap's
 * pixels through LockedPixels for as long as the library works on them. InitiateFromImage is the
 * longest path: the pixels go out, an encoded grey image comes back and takes the page image's
 * place, and that new image is locked again and handed over. A lock that yields no bytes ends a
 * call before the library is reached, and its result goes to the caller.
 */
#include <control/templateanalysis.h>

#include <fennix.h>

#include <win/code_page.h>

#include <cstring>

namespace {

// Set-up, parameters and recognition all reach the same m_library, so whatever that object keeps
// between calls lasts as long as this wrapper; calls that build on one another must use the same
// instance.
class FennixLibrary final : public FennixApi {
public:
  int InterfaceRGB2Gray(const unsigned char *pixels, int size, int bytesPerPixel, int width,
                        int height, int stride, std::string &reply, bool encoded) override {
    return m_library.InterfaceRGB2Gray(pixels, size, bytesPerPixel, width, height, stride, reply,
                                       encoded);
  }
  int InterfaceInitiate(const unsigned char *pixels, int size, int bytesPerPixel, int width,
                        int height, int stride) override {
    return m_library.InterfaceInitiate(pixels, size, bytesPerPixel, width, height, stride);
  }
  int InterfaceDenoise(unsigned char *pixels, int size, int bytesPerPixel, int width, int height,
                       int stride, int level) override {
    return m_library.InterfaceDenoise(pixels, size, bytesPerPixel, width, height, stride, level);
  }
  int InterfaceFirstClusterPara(int horizontal, int vertical) override {
    return m_library.InterfaceFirstClusterPara(horizontal, vertical);
  }
  int InterfaceRectangleLength(int maxWidth, int minWidth, int maxHeight, int minHeight) override {
    return m_library.InterfaceRectangleLength(maxWidth, minWidth, maxHeight, minHeight);
  }
  int InterfaceOCR(int left, int top, int right, int bottom, std::wstring &text) override {
    return m_library.InterfaceOCR(left, top, right, bottom, text);
  }
  int InterfaceRecRow(int left, int top, int right, int bottom, std::string &reply) override {
    return m_library.InterfaceRecRow(left, top, right, bottom, reply);
  }
  int InterfaceRecCol(int left, int top, int right, int bottom, std::string &reply) override {
    return m_library.InterfaceRecCol(left, top, right, bottom, reply);
  }
  int InterfaceRecRow2(int left, int top, int right, int bottom, int mode,
                       std::string &reply) override {
    return m_library.InterfaceRecRow2(left, top, right, bottom, mode, reply);
  }
  int InterfaceSetArea(int left, int top, int right, int bottom, int type,
                       std::string &reply) override {
    return m_library.InterfaceSetArea(left, top, right, bottom, type, reply);
  }
  int InterfaceRecBlack(int left, int top, int right, int bottom, std::string &reply) override {
    return m_library.InterfaceRecBlack(left, top, right, bottom, reply);
  }
  int InterfaceGetAllAnchors(std::string &reply) override {
    return m_library.InterfaceGetAllAnchors(reply);
  }

private:
  interfaceP m_library;
};

// The image's pixels locked for the length of a scope.
class LockedPixels {
public:
  // Locking at 32 bits a pixel is what makes the 4 that callers pass as bytesPerPixel right;
  // change both together. m_bits stays null unless the size is positive, so check Size() before
  // using Bits().
  LockedPixels(const SharedBitmap &image, bool write) : m_image(image) {
    void *bits = nullptr;
    m_size = LockImageBits(image, &bits, &m_data, write, 32);
    if (m_size > 0)
      m_bits = static_cast<unsigned char *>(bits);
  }
  // Uses the constructor's own test, so a lock that was not obtained is not given back.
  ~LockedPixels() {
    if (m_size > 0)
      UnlockImageBits(m_image, &m_data);
  }
  // A copy would unlock the same pixels a second time.
  LockedPixels(const LockedPixels &) = delete;
  LockedPixels &operator=(const LockedPixels &) = delete;

  // stride x height, or the lock's result (0 or less).
  int Size() const { return m_size; }
  unsigned char *Bits() const { return m_bits; }
  int Width() const { return static_cast<int>(m_data.Width); }
  int Height() const { return static_cast<int>(m_data.Height); }
  int Stride() const { return m_data.Stride; }

private:
  // A reference, so the holder must outlive this object and must not take another bitmap while
  // locked, or the unlock would go to the wrong one.
  const SharedBitmap &m_image;
  Gdiplus::BitmapData m_data{};
  unsigned char *m_bits = nullptr;
  int m_size = 0;
};

} // namespace

std::unique_ptr<FennixApi> MakeFennix() { return std::make_unique<FennixLibrary>(); }

int InitiateFromImage(FennixApi &fennix, SharedBitmap &image) {
  std::string grey;
  {
    // The inner scope ends this lock before LoadBitmapFromHGlobal puts a new bitmap into image;
    // only the grey bytes are needed after it.
    const LockedPixels pixels(image, false);
    if (pixels.Size() <= 0)
      return pixels.Size();
    const int converted = fennix.InterfaceRGB2Gray(pixels.Bits(), pixels.Size(), 4, pixels.Width(),
                                                   pixels.Height(), pixels.Stride(), grey, true);
    if (converted < 0)
      return converted;
  }
  // A movable block is a handle, not an address: it has to be locked to copy the bytes in, and is
  // unlocked again before the decoder gets it.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, grey.size());
  if (!block)
    return -1;
  void *bytes = GlobalLock(block);
  if (!bytes) {
    GlobalFree(block);
    return -1;
  }
  std::memcpy(bytes, grey.data(), grey.size());
  GlobalUnlock(block);
  // The block is not freed here after this call, whatever the result. LoadPageImages, which keeps
  // its block, passes FALSE instead of TRUE.
  const int decoded = LoadBitmapFromHGlobal(image, &block, TRUE);
  if (decoded < 0)
    return decoded;
  // Locked afresh because image now holds the decoded grey picture; the pointer, size and stride
  // of the first lock no longer apply.
  const LockedPixels pixels(image, false);
  if (pixels.Size() <= 0)
    return pixels.Size();
  return fennix.InterfaceInitiate(pixels.Bits(), pixels.Size(), 4, pixels.Width(), pixels.Height(),
                                  pixels.Stride());
}

int DenoiseImage(FennixApi &fennix, SharedBitmap &image, int level) {
  // Locked for writing, since the library changes the pixels through this pointer. The unlock
  // follows once the library's result has been taken.
  const LockedPixels pixels(image, true);
  if (pixels.Size() <= 0)
    return pixels.Size();
  return fennix.InterfaceDenoise(pixels.Bits(), pixels.Size(), 4, pixels.Width(), pixels.Height(),
                                 pixels.Stride(), level);
}

int GetAllAnchors(FennixApi &fennix, std::string &reply) {
  return fennix.InterfaceGetAllAnchors(reply);
}

int SetFirstClusterPara(FennixApi &fennix, int para1, int para2) {
  return fennix.InterfaceFirstClusterPara(para1, para2);
}

int SetRectangleLength(FennixApi &fennix, int left, int top, int right, int bottom) {
  // A stored 300, 80, 320, 90 means widths up to 300 and heights up to 80; 320 - 300 and 90 - 80
  // give the smallest, so the library receives 300, 20, 80, 10.
  return fennix.InterfaceRectangleLength(left, right - left, top, bottom - top);
}

std::string WideToAnsi(const std::wstring &text) { return win::WideToMultiByte(text, CP_ACP); }
