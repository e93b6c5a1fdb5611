// The header row of an exam item: a button release anywhere on it toggles the exam as its
// ButtonExam does, and one on the pending link opens the local upload page on those scans.
#pragma once

#include <ui/layouts.h>

class CCollapseUI : public DuiLib::CHorizontalLayoutUI {
public:
  void DoEvent(DuiLib::TEventUI &event) override;
};
