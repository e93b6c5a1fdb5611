// A scroll bar of the check dialog: it moves the image of the page it is given, since the
// dialog's pages float at a fixed size and never scroll themselves.
#pragma once

#include <ui/scroll_bar.h>

class TemplateVerifyPage;

class CTemplateScrollUI : public DuiLib::CScrollBarUI {
public:
  void SetPage(TemplateVerifyPage *page) { m_pPage = page; }
  TemplateVerifyPage *GetPage() const { return m_pPage; }

  // After the bar's own handling: a drag or a button-up moves the page's image to the bar's
  // position and places its boxes again.
  void DoEvent(DuiLib::TEventUI &event) override;

private:
  TemplateVerifyPage *m_pPage = nullptr;
};

// Where a page's image floats for the bars' positions: its left and top edges at -h and -v
// inside the page (the page is the fixed size `pageSize` square).
SIZE FloatingImageOffset(int horizontal, int vertical, int pageSize);
