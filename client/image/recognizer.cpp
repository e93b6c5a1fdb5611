/*
 * Puts the recognition library's TZQuillon behind the Recognizer interface. Calls go through with
 * their arguments and results unchanged, so the library's own call order and result codes hold for
 * callers. Code outside gets at the class only through the factory function at the end.
 */
#include "recognizer.h"

namespace {

class QuillonRecognizer final : public Recognizer {
public:
  int config_setup(const std::string &templateText, int count, const IMAGE_INFO images[]) override {
    return m_quillon.config_setup(templateText, count, images);
  }
  int recog_attach(int count, const IMAGE_INFO scans[], int hint, int rotation0, int reserved,
                   int rotation1) override {
    return m_quillon.recog_attach(count, scans, hint, rotation0, reserved, rotation1);
  }
  // The non-const references go straight to the library, which writes into the caller's own
  // variables; no copy is kept here.
  int recog_attach_correction(int count, const IMAGE_INFO scans[], std::string &templateText,
                              std::string &secretAreas, std::string &locations, int &angle,
                              int &swapped, int hint, int rotation0, int reserved,
                              int rotation1) override {
    return m_quillon.recog_attach_correction(count, scans, templateText, secretAreas, locations,
                                             angle, swapped, hint, rotation0, reserved, rotation1);
  }
  int recog_numberCode(int useZxing) override { return m_quillon.recog_numberCode(useZxing); }
  int recog_detect_objects() override { return m_quillon.recog_detect_objects(); }
  int recog_fetch(std::string &out) override { return m_quillon.recog_fetch(out); }
  int recog_detect_isolatedOption(int page, int left, int top, int right, int bottom,
                                  int mode) override {
    return m_quillon.recog_detect_isolatedOption(page, left, top, right, bottom, mode);
  }
  int recog_image(int page, const std::string &extension, std::string &out,
                  const std::vector<int> &parameters) override {
    return m_quillon.recog_image(page, extension, out, parameters);
  }
  int recog_detach() override { return m_quillon.recog_detach(); }
  void recog_clearCache() override { m_quillon.recog_clearCache(); }

private:
  // Held by value: each recognizer has its own library object, made and destroyed with it, so two
  // paper volumes do not share one.
  TZQuillon m_quillon;
};

} // namespace

// Fits RecognizerFactory as it stands. The caller owns the result and deletes it through the
// interface's virtual destructor.
std::unique_ptr<Recognizer> MakeQuillonRecognizer() {
  return std::make_unique<QuillonRecognizer>();
}
