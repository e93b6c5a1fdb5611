/*
 * Creates the page for a page id and fills the given container with its content. CreatePage gets
 * the object from NewPage, then has it build its controls under the parent. When there is no
 * object, a visible placeholder goes into the container and the caller receives null.
 */
#include <content/contentbase.h>

#include <content/contentconfig.h>
#include <content/contentexam.h>
#include <content/contentexcept.h>
#include <content/contentlocal.h>
#include <content/contentprint.h>
#include <content/contentprogress.h>
#include <content/contentstatist.h>
#include <content/contenttemplate.h>
#include <content/result/contentanswer.h>
#include <content/result/contentpattern.h>
#include <content/result/contentquantity.h>
#include <content/result/contentrescan.h>

#include <ui/button.h>

#include <new>

namespace {

// The handed-over text reaches only the local page; the other pages ignore it. Because of
// std::nothrow a failed allocation gives null, so CreatePage treats it like an unknown id. A new
// page id needs a case here.
ContentBase *NewPage(int nPageId, WindowTask *pTask, const std::string &handedOver) {
  switch (nPageId) {
  case PAGE_EXAM:
    return new (std::nothrow) ContentExam(pTask);
  case PAGE_TEMPLATE:
    return new (std::nothrow) ContentTemplate(pTask);
  case PAGE_ANSWER:
    return new (std::nothrow) ContentAnswer(pTask);
  case PAGE_PATTERN:
    return new (std::nothrow) ContentPattern(pTask);
  case PAGE_EXCEPT:
    return new (std::nothrow) ContentExcept(pTask);
  case PAGE_PROGRESS:
    return new (std::nothrow) ContentProgress(pTask);
  case PAGE_STATIST:
    return new (std::nothrow) ContentStatist(pTask);
  case PAGE_RESCAN:
    return new (std::nothrow) ContentRescan(pTask);
  case PAGE_QUANTITY:
    return new (std::nothrow) ContentQuantity(pTask);
  case PAGE_PRINT:
    return new (std::nothrow) ContentPrint(pTask);
  case PAGE_LOCAL:
    return new (std::nothrow) ContentLocal(pTask, handedOver);
  case PAGE_CONFIG:
    return new (std::nothrow) ContentConfig(pTask);
  default:
    return nullptr;
  }
}

} // namespace

ContentBase *ContentBase::CreatePage(int nPageId, WindowTask *pTask, DuiLib::CContainerUI *pParent,
                                     const std::string &handedOver) {
  if (ContentBase *page = NewPage(nPageId, pTask, handedOver)) {
    page->CreateContent(pParent);
    return page;
  }
  // An opaque red square, 100 by 100, marks the spot where the page would be. Callers must still
  // test the returned pointer.
  auto *placeholder = new DuiLib::CButtonUI;
  placeholder->SetFixedWidth(100);
  placeholder->SetFixedHeight(100);
  placeholder->SetBkColor(0xFFFF0000);
  pParent->Add(placeholder);
  return nullptr;
}
