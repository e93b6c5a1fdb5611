// Builds a control tree from an XML skin: a <Window> element with <Font> and <Default>
// settings and one root control, or any single control element.
#pragma once

#include <ui/control.h>

namespace DuiLib {

class CPaintManagerUI;

// A skin named by resource id (an embedded resource) or by text: XML itself when it starts
// with '<', else a file under the resource path.
class STRINGorID {
public:
  STRINGorID(LPCTSTR text) : m_text(text ? text : ""), m_id(0) {}
  STRINGorID(UINT id) : m_id(id) {}
  STRINGorID(int id) : m_id(static_cast<UINT>(id)) {}
  bool IsId() const { return m_id != 0; }
  UINT Id() const { return m_id; }
  const CDuiString &Text() const { return m_text; }

private:
  CDuiString m_text;
  UINT m_id;
};

class IDialogBuilderCallback {
public:
  virtual ~IDialogBuilderCallback() = default;
  // Asked first for every element: a control of the program's own, or null.
  virtual CControlUI *CreateControl(LPCTSTR pstrClass) = 0;
};

// A new control of a built-in class by its element name ("Button", "VerticalLayout"...).
CControlUI *CreateBuiltinControl(LPCTSTR pstrClass);

class CDialogBuilder {
public:
  // Null when the skin cannot be found or read as XML. `type` is the resource type of an
  // id ("XML" when null). The window settings go to `pManager` when given.
  CControlUI *Create(STRINGorID xml, LPCTSTR type = nullptr,
                     IDialogBuilderCallback *pCallback = nullptr,
                     CPaintManagerUI *pManager = nullptr, CControlUI *pParent = nullptr);
  // Why the last Create failed, for the message the caller shows.
  const CDuiString &GetLastErrorMessage() const { return m_sError; }

private:
  CDuiString m_sError;
};

} // namespace DuiLib
