// A recognizer that answers from a script, for faults and results a real sheet cannot be
// made to give at will; it records what the bridge asked.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recognizer.h"

struct ScriptedVolume {
  int setup = 0;   // config_setup result
  int attach = 0;  // recog_attach result
  int objects = 0; // recog_detect_objects result
  int image = 0;   // recog_image result
  std::string fetch = "[{},{}]";
  std::map<int, int> levels; // single-box level by the box's left edge; 0 when absent
  // What was asked.
  std::vector<std::string> calls;
  std::vector<std::vector<int>> imageParameters;
  std::string setupText;
};

struct Script {
  ScriptedVolume volumes[2];
  int made = 0;
};

class ScriptedRecognizer final : public Recognizer {
public:
  explicit ScriptedRecognizer(ScriptedVolume &volume) : m_volume(volume) {}

  int config_setup(const std::string &text, int count, const IMAGE_INFO images[]) override {
    m_volume.calls.push_back("config_setup");
    m_volume.setupText = text;
    return count == 2 && images[0].pData != nullptr && images[1].pData != nullptr ? m_volume.setup
                                                                                  : -1;
  }
  int recog_attach(int, const IMAGE_INFO[], int, int, int, int) override {
    m_volume.calls.push_back("attach");
    return m_volume.attach;
  }
  int recog_attach_correction(int, const IMAGE_INFO[], std::string &templateText, std::string &,
                              std::string &, int &angle, int &, int, int, int, int) override {
    m_volume.calls.push_back("attach_correction");
    templateText = "rewritten";
    angle = 90;
    return m_volume.attach;
  }
  int recog_numberCode(int) override {
    m_volume.calls.push_back("numberCode");
    return 0;
  }
  int recog_detect_objects() override {
    m_volume.calls.push_back("objects");
    return m_volume.objects;
  }
  int recog_fetch(std::string &out) override {
    out = m_volume.fetch;
    return 0;
  }
  int recog_detect_isolatedOption(int, int left, int, int, int, int) override {
    const auto found = m_volume.levels.find(left);
    return found == m_volume.levels.end() ? 0 : found->second;
  }
  int recog_image(int page, const std::string &, std::string &out,
                  const std::vector<int> &parameters) override {
    m_volume.imageParameters.push_back(parameters);
    if (m_volume.image < 0)
      return m_volume.image;
    out = "jpeg of page " + std::to_string(page);
    return 0;
  }
  int recog_detach() override {
    m_volume.calls.push_back("detach");
    return 0;
  }
  void recog_clearCache() override { m_volume.calls.push_back("clearCache"); }

private:
  ScriptedVolume &m_volume;
};

// Two scripted recognizers over the script's volumes, in the bridge's order.
inline RecognizerFactory ScriptedFactory(Script &script) {
  return [&script] { return std::make_unique<ScriptedRecognizer>(script.volumes[script.made++]); };
}
