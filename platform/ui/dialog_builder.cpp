/*
 * Turns an XML skin into a tree of controls. Create fetches the bytes from a resource, from the
 * given text or from a file, parses them, and hands the window's attributes to the paint manager
 * if there is one. TreeBuilder then walks the elements recursively, making each control through
 * the program's callback or else the built-in table, filling in its children, defaults and own
 * attributes, and adding it to its parent. Defaults are looked up as each element is built, so a
 * default has to come before the elements it is meant for.
 */
#include <ui/attributes.h>
#include <ui/button.h>
#include <ui/combo.h>
#include <ui/dialog_builder.h>
#include <ui/edit.h>
#include <ui/gif_anim.h>
#include <ui/label.h>
#include <ui/layouts.h>
#include <ui/list.h>
#include <ui/paint_manager.h>
#include <ui/progress.h>
#include <ui/scroll_bar.h>
#include <ui/web_browser.h>

#include <win/resources.h>

#include <QDomDocument>
#include <QFile>

#include <functional>
#include <map>

namespace DuiLib {

namespace {

using Factory = std::function<CControlUI *()>;

// Lookups arrive in lower case, so a key containing a capital would never be found. The table is
// built on the first call; each factory call makes a new control that belongs to the caller.
// Option and checkbox share one class, and richedit is the edit control in its multi-line form.
const std::map<std::string, Factory> &Factories() {
  static const std::map<std::string, Factory> factories = {
      {"control", [] { return new CControlUI; }},
      {"container", [] { return new CContainerUI; }},
      {"verticallayout", [] { return new CVerticalLayoutUI; }},
      {"horizontallayout", [] { return new CHorizontalLayoutUI; }},
      {"tablayout", [] { return new CTabLayoutUI; }},
      {"label", [] { return new CLabelUI; }},
      {"text", [] { return new CTextUI; }},
      {"button", [] { return new CButtonUI; }},
      {"option", [] { return new COptionUI; }},
      {"checkbox", [] { return new COptionUI; }},
      {"edit", [] { return new CEditUI; }},
      {"richedit", [] { return new CEditUI(true); }},
      {"combo", [] { return new CComboUI; }},
      {"list", [] { return new CListUI; }},
      {"listheader", [] { return new CListHeaderUI; }},
      {"listheaderitem", [] { return new CListHeaderItemUI; }},
      {"listlabelelement", [] { return new CListLabelElementUI; }},
      {"listtextelement", [] { return new CListTextElementUI; }},
      {"listcontainerelement", [] { return new CListContainerElementUI; }},
      {"progress", [] { return new CProgressUI; }},
      {"scrollbar", [] { return new CScrollBarUI; }},
      {"gifanim", [] { return new CGifAnimUI; }},
      {"webbrowser", [] { return new CWebBrowserUI; }},
  };
  return factories;
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes outside ASCII can be where char is signed.
  for (auto &c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Attribute names are compared exactly as written, unlike element names, so "Size" is not taken
// for "size". Names that match nothing are passed over.
void ApplyWindowSettings(const QDomElement &window, CPaintManagerUI *manager) {
  QDomNamedNodeMap attributes = window.attributes();
  for (int i = 0; i < attributes.count(); ++i) {
    QDomAttr attribute = attributes.item(i).toAttr();
    std::string name = attribute.name().toStdString(), value = attribute.value().toStdString();
    if (name == "size") {
      SIZE size = ParseSize(value);
      manager->SetInitSize(size.cx, size.cy);
    } else if (name == "sizebox")
      manager->SetSizeBox(ParseRect(value));
    else if (name == "caption")
      manager->SetCaptionRect(ParseRect(value));
    else if (name == "roundcorner") {
      SIZE size = ParseSize(value);
      manager->SetRoundCorner(size.cx, size.cy);
    } else if (name == "mininfo") {
      SIZE size = ParseSize(value);
      manager->SetMinInfo(size.cx, size.cy);
    } else if (name == "maxinfo") {
      SIZE size = ParseSize(value);
      manager->SetMaxInfo(size.cx, size.cy);
    } else if (name == "disabledfontcolor")
      manager->SetDefaultDisabledColor(ParseColor(value));
    else if (name == "defaultfontcolor")
      manager->SetDefaultFontColor(ParseColor(value));
    else if (name == "linkfontcolor")
      manager->SetDefaultLinkFontColor(ParseColor(value));
    else if (name == "linkhoverfontcolor")
      manager->SetDefaultLinkHoverFontColor(ParseColor(value));
    else if (name == "selectedcolor")
      manager->SetDefaultSelectedBkColor(ParseColor(value));
  }
}

// Holds the callback and the manager for one build without owning them. Either may be null: with
// no callback only built-in controls are made, and with no manager fonts and defaults are skipped.
class TreeBuilder {
public:
  TreeBuilder(IDialogBuilderCallback *callback, CPaintManagerUI *manager)
      : m_callback(callback), m_manager(manager) {}

  // Builds the control elements under `node`, adding them to `parent`; the first built.
  CControlUI *Parse(const QDomElement &node, CControlUI *parent) {
    CControlUI *first = nullptr;
    for (QDomElement child = node.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
      std::string tag = child.tagName().toStdString();
      // The lower-case form serves the comparisons below; the callback and the default lookup get
      // the tag as it is spelled in the skin.
      std::string lower = Lower(tag);
      if (lower == "font") {
        if (m_manager)
          AddFont(child);
        continue;
      }
      if (lower == "default") {
        if (m_manager)
          m_manager->AddDefaultAttributeList(child.attribute("name").toStdString().c_str(),
                                             child.attribute("value").toStdString().c_str());
        continue;
      }
      if (lower == "image" || lower == "include" || lower == "style")
        continue;
      // Because the callback comes first, a program can put its own class in place of a built-in
      // one of the same name.
      CControlUI *control = m_callback ? m_callback->CreateControl(tag.c_str()) : nullptr;
      if (!control)
        control = CreateBuiltinControl(tag.c_str());
      // This comes before the recursion, so everything nested in an unknown element is dropped
      // along with it.
      if (!control)
        continue; // an element we do not know is left out
      // Children are built before the control's own attributes are set, so a container already
      // holds them when its attributes arrive.
      Parse(child, control);
      // Defaults go in before the element's own attributes so that the element has the last word:
      // with a default height of 20 and height="30" on the element, SetAttribute is called with 30
      // last.
      if (m_manager)
        if (LPCTSTR defaults = m_manager->GetDefaultAttributeList(tag.c_str()))
          control->ApplyAttributeList(defaults);
      QDomNamedNodeMap attributes = child.attributes();
      for (int i = 0; i < attributes.count(); ++i) {
        QDomAttr attribute = attributes.item(i).toAttr();
        control->SetAttribute(attribute.name().toStdString().c_str(),
                              attribute.value().toStdString().c_str());
      }
      if (parent) {
        // GetInterface returns an untyped pointer, so this cast is right only if the parent
        // answers this name with an IContainerUI pointer. A null answer means the parent cannot
        // hold children.
        if (auto *container = static_cast<IContainerUI *>(parent->GetInterface(DUI_CTR_ICONTAINER)))
          container->Add(control);
        else {
          delete control; // only containers hold controls
          // Moving on here keeps the deleted control from being returned as the first one.
          continue;
        }
      }
      if (!first)
        first = control;
    }
    return first;
  }

private:
  // Needs a manager; Parse checks for one before calling. A missing id becomes -1 and a missing
  // size 12, while a value that is not a number is read by toInt as 0.
  void AddFont(const QDomElement &font) {
    int id = font.attribute("id", "-1").toInt();
    m_manager->AddFont(id, font.attribute("name").toStdString().c_str(),
                       font.attribute("size", "12").toInt(),
                       ParseBool(font.attribute("bold").toStdString()),
                       ParseBool(font.attribute("underline").toStdString()),
                       ParseBool(font.attribute("italic").toStdString()),
                       ParseBool(font.attribute("default").toStdString()));
  }

  IDialogBuilderCallback *m_callback;
  CPaintManagerUI *m_manager;
};

} // namespace

// The name is matched without regard to case, so "Button" and "button" give the same class. A null
// or unknown name gives null; otherwise the caller owns the new control.
CControlUI *CreateBuiltinControl(LPCTSTR pstrClass) {
  auto found = Factories().find(Lower(pstrClass ? pstrClass : ""));
  return found == Factories().end() ? nullptr : found->second();
}

CControlUI *CDialogBuilder::Create(STRINGorID xml, LPCTSTR type, IDialogBuilderCallback *pCallback,
                                   CPaintManagerUI *pManager, CControlUI *pParent) {
  // Cleared first so that a message from an earlier call is not taken for this one's.
  m_sError.clear();
  QByteArray bytes;
  if (xml.IsId()) {
    auto resource = win::FindResource(type && *type ? type : "XML", static_cast<int>(xml.Id()));
    if (!resource) {
      m_sError.Format("skin resource %u not found", xml.Id());
      return nullptr;
    }
    // This constructor copies the data, so the bytes do not depend on the resource staying in
    // memory.
    bytes = QByteArray(reinterpret_cast<const char *>(resource->data()),
                       static_cast<qsizetype>(resource->size()));
  } else if (!xml.Text().empty() && xml.Text().front() == '<') {
    bytes = QByteArray::fromStdString(xml.Text());
  } else {
    CDuiString path = xml.Text();
    // Backslashes are turned so that a path such as skin\main.xml opens as skin/main.xml. A path
    // that then starts with a slash is used as it is.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path.front() != '/')
      path = CPaintManagerUI::GetResourcePath() + path;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
      m_sError = "skin file not found: " + path;
      return nullptr;
    }
    bytes = file.readAll();
  }
  QDomDocument document;
  auto parsed = document.setContent(bytes);
  if (!parsed) {
    m_sError = "skin is not well-formed XML";
    return nullptr;
  }
  QDomElement root = document.documentElement();
  TreeBuilder builder(pCallback, pManager);
  if (root.tagName().compare("Window", Qt::CaseInsensitive) == 0) {
    // Window settings reach the manager before any control is built, so controls made below can
    // already rely on them.
    if (pManager)
      ApplyWindowSettings(root, pManager);
    CControlUI *control = builder.Parse(root, pParent);
    if (!control)
      m_sError = "skin has no control";
    return control;
  }
  // A bare control element: wrap it so the parser sees it as a child.
  QDomDocument wrapper;
  QDomElement holder = wrapper.createElement("Window");
  wrapper.appendChild(holder);
  // A DOM node belongs to its document, so the root is imported as a deep copy before it goes into
  // the wrapper.
  holder.appendChild(wrapper.importNode(root, true));
  return builder.Parse(holder, pParent);
}

} // namespace DuiLib
