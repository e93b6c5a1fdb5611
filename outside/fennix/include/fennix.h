// The template-analysis library: one analysis object per template page being set up.
// So far only its life cycle: the analysis calls come with template setting.
#pragma once

#include <memory>

#define FENNIX_API __attribute__((visibility("default")))

struct FennixState;

class FENNIX_API interfaceP {
public:
  interfaceP();
  ~interfaceP();
  interfaceP(const interfaceP &) = delete;
  interfaceP &operator=(const interfaceP &) = delete;

private:
  std::unique_ptr<FennixState> m_state;
};
