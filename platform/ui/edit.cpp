/*
 * Implements a text field by placing a Qt editor inside the control's widget, a line editor or a
 * plain text editor depending on m_bMultiLine. Settings and text live in members, and
 * ApplyEditorState pushes them to the editor as a whole, so setters work before the editor exists
 * and take effect once OnWidgetCreated has made it. Typing travels the other way: Qt's signals
 * update m_sText and notify the manager. Focus is passed in both directions, with checks on each
 * side that stop it from going round in circles.
 */
#include <ui/attributes.h>
#include <ui/edit.h>
#include <ui/paint_manager.h>
#include <ui/render.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QTextCursor>

#include <cstring>

namespace DuiLib {

CEditUI::CEditUI(bool multiLine) : m_bMultiLine(multiLine) {
  m_uTextStyle = multiLine ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
  m_rcTextPadding = MakeRect(4, 2, 4, 2);
  m_dwBackColor = 0xFFFFFFFF;
  // Zero means no limit; the single-line form keeps the header's 255.
  if (multiLine)
    m_uMaxChar = 0;
}

LPCTSTR CEditUI::GetClass() const { return m_bMultiLine ? _T("RichEditUI") : _T("EditUI"); }

LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
  // Each form answers only to its own name, so a multi-line control asked for the single-line
  // interface falls through to the label's answer.
  if (std::strcmp(pstrName, m_bMultiLine ? DUI_CTR_RICHEDIT : DUI_CTR_EDIT) == 0)
    return this;
  return CLabelUI::GetInterface(pstrName);
}

UINT CEditUI::GetControlFlags() const {
  return IsEnabled() ? UIFLAG_SETCURSOR | UIFLAG_TABSTOP : 0;
}

// Null until OnWidgetCreated has run, as both pointers are null before that.
QWidget *CEditUI::GetEditWidget() const {
  return m_pLine ? static_cast<QWidget *>(m_pLine) : static_cast<QWidget *>(m_pPlain);
}

void CEditUI::OnWidgetCreated(QWidget *widget) {
  QWidget *editor = nullptr;
  if (m_bMultiLine) {
    m_pPlain = new QPlainTextEdit(widget);
    m_pPlain->setFrameShape(QFrame::NoFrame);
    QObject::connect(m_pPlain, &QPlainTextEdit::textChanged, [this] {
      // QPlainTextEdit reports textChanged for changes made by the program as well, so the flag
      // keeps ApplyEditorState from raising a notification. The line editor's textEdited is not
      // sent for setText and needs no such guard.
      if (!m_bSettingText && m_pManager) {
        m_sText = m_pPlain->toPlainText().toStdString();
        m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
      }
    });
    editor = m_pPlain;
  } else {
    m_pLine = new QLineEdit(widget);
    m_pLine->setFrame(false);
    QObject::connect(m_pLine, &QLineEdit::textEdited, [this](const QString &text) {
      m_sText = text.toStdString();
      if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
    });
    QObject::connect(m_pLine, &QLineEdit::returnPressed, [this] {
      if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
    });
    editor = m_pLine;
  }
  // The editor paints no background of its own, which lets the control's background show behind
  // the text.
  editor->setAttribute(Qt::WA_TranslucentBackground);
  editor->setStyleSheet("background: transparent;");
  // Focus changes of the Qt editor become the toolkit's focus.
  struct FocusRelay : QObject {
    CEditUI *edit;
    explicit FocusRelay(CEditUI *e, QObject *parent) : QObject(parent), edit(e) {}
    bool eventFilter(QObject *, QEvent *event) override {
      // The focus check avoids asking for focus the control already has. Returning false below
      // lets the editor handle the event as usual.
      if (event->type() == QEvent::FocusIn && edit->GetManager() &&
          edit->GetManager()->GetFocus() != edit)
        edit->SetFocus();
      return false;
    }
  };
  // The relay is a child of the editor, so Qt deletes the two together.
  editor->installEventFilter(new FocusRelay(this, editor));
  // Qt calls the filter installed last first, so the host widget sees the editor's events ahead of
  // the relay.
  if (m_pManager && m_pManager->GetHostWidget())
    editor->installEventFilter(m_pManager->GetHostWidget());
  // Everything set before the editor existed reaches it here.
  ApplyEditorState();
  OnWidgetGeometry();
}

void CEditUI::ApplyEditorState() {
  // The old value is kept rather than assuming false: if this runs while the flag is already set,
  // leaving must not clear it for the outer call.
  bool wasSetting = std::exchange(m_bSettingText, true);
  QFont font = m_pManager ? m_pManager->GetFont(m_iFont) : QFont();
  QPalette palette;
  palette.setColor(QPalette::Text, ToQColor(EffectiveTextColor(m_dwTextColor)));
  if (m_pLine) {
    m_pLine->setFont(font);
    m_pLine->setPalette(palette);
    // Writing the same text again would move the caret and drop the selection, and this method
    // runs on every change of a setting.
    if (m_pLine->text().toStdString() != m_sText)
      m_pLine->setText(QString::fromStdString(m_sText));
    // 32767 is QLineEdit's own default limit and stands in for "no limit".
    m_pLine->setMaxLength(m_uMaxChar > 0 ? static_cast<int>(m_uMaxChar) : 32767);
    m_pLine->setReadOnly(m_bReadOnly);
    m_pLine->setEchoMode(m_bPasswordMode ? QLineEdit::Password : QLineEdit::Normal);
    m_pLine->setPlaceholderText(QString::fromStdString(m_sPromptText));
    m_pLine->setEnabled(IsEnabled());
    // Centring wins if both the centre and right flags are set.
    m_pLine->setAlignment((m_uTextStyle & DT_CENTER)  ? Qt::AlignCenter
                          : (m_uTextStyle & DT_RIGHT) ? Qt::AlignRight | Qt::AlignVCenter
                                                      : Qt::AlignLeft | Qt::AlignVCenter);
    // The pattern also matches an empty string, so the user can clear the field.
    if (m_bNumberOnly)
      m_pLine->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_pLine));
    else
      m_pLine->setValidator(nullptr);
  } else if (m_pPlain) {
    m_pPlain->setFont(font);
    m_pPlain->setPalette(palette);
    if (m_pPlain->toPlainText().toStdString() != m_sText)
      m_pPlain->setPlainText(QString::fromStdString(m_sText));
    // A disabled multi-line editor is made read-only instead of being disabled as a widget.
    m_pPlain->setReadOnly(m_bReadOnly || !IsEnabled());
  }
  m_bSettingText = wasSetting;
}

void CEditUI::OnWidgetGeometry() {
  QWidget *editor = GetEditWidget();
  if (!editor)
    return;
  RECT rc = TextRect();
  // The text rectangle shares the control's coordinates, while setGeometry counts from the parent
  // widget. With the control at x 100 and its text at 104, the editor is placed at 4.
  editor->setGeometry(rc.left - m_rcItem.left, rc.top - m_rcItem.top, RectWidth(rc),
                      RectHeight(rc));
}

void CEditUI::SetText(LPCTSTR pstrText) {
  CDuiString text = pstrText ? pstrText : "";
  // Other characters are removed before the length is checked, so they do not use up the limit:
  // "12a-3" counts as "123".
  if (m_bNumberOnly)
    std::erase_if(text, [](char c) { return c < '0' || c > '9'; });
  if (m_uMaxChar > 0 && !m_bMultiLine) {
    // The limit is measured on the QString, in UTF-16 units and not in UTF-8 bytes. This also
    // keeps the cut from splitting a multi-byte character such as "é".
    QString q = QString::fromStdString(text);
    if (q.size() > static_cast<qsizetype>(m_uMaxChar))
      text = q.left(static_cast<qsizetype>(m_uMaxChar)).toStdString();
  }
  m_sText = text;
  ApplyEditorState();
  Invalidate();
}

CDuiString CEditUI::GetText() const {
  // The live editor is asked first; the stored text answers only until there is one.
  if (m_pLine)
    return CDuiString(m_pLine->text().toStdString());
  if (m_pPlain)
    return CDuiString(m_pPlain->toPlainText().toStdString());
  return m_sText;
}

void CEditUI::SetEnabled(bool bEnable) {
  CLabelUI::SetEnabled(bEnable);
  ApplyEditorState();
}

void CEditUI::SetMaxChar(UINT uMax) {
  m_uMaxChar = uMax;
  ApplyEditorState();
}
void CEditUI::SetReadOnly(bool bReadOnly) {
  m_bReadOnly = bReadOnly;
  ApplyEditorState();
}
void CEditUI::SetPasswordMode(bool bPasswordMode) {
  m_bPasswordMode = bPasswordMode;
  ApplyEditorState();
}
void CEditUI::SetNumberOnly(bool bNumberOnly) {
  m_bNumberOnly = bNumberOnly;
  ApplyEditorState();
}
void CEditUI::SetPromptText(LPCTSTR pstrText) {
  m_sPromptText = pstrText ? pstrText : "";
  ApplyEditorState();
}

void CEditUI::SetSel(long nStartChar, long nEndChar) {
  if (m_pLine) {
    int length = static_cast<int>(m_pLine->text().size());
    int start = std::clamp<int>(nStartChar, 0, length);
    // The end cannot fall before the start. In a text of 5 characters, (2, -1) selects 3
    // characters from position 2, and (4, 2) selects none.
    int end = nEndChar < 0 ? length : std::clamp<int>(nEndChar, start, length);
    m_pLine->setSelection(start, end - start);
  } else if (m_pPlain) {
    QTextCursor cursor = m_pPlain->textCursor();
    int length = static_cast<int>(m_pPlain->toPlainText().size());
    cursor.setPosition(std::clamp<int>(nStartChar, 0, length));
    // KeepAnchor moves only the caret, so the text between the two positions becomes the
    // selection. Here the end may lie before the start, which leaves the caret at the front.
    cursor.setPosition(nEndChar < 0 ? length : std::clamp<int>(nEndChar, 0, length),
                       QTextCursor::KeepAnchor);
    // textCursor() returned a copy, so the selection shows only once it is set back.
    m_pPlain->setTextCursor(cursor);
  }
}

void CEditUI::SetSelAll() { SetSel(0, -1); }

void CEditUI::SetReplaceSel(LPCTSTR lpszReplace) {
  if (m_pLine)
    m_pLine->insert(QString::fromUtf8(lpszReplace ? lpszReplace : ""));
  else if (m_pPlain)
    m_pPlain->insertPlainText(QString::fromUtf8(lpszReplace ? lpszReplace : ""));
  // Without this, the next ApplyEditorState would see a difference and write the old text back
  // over the insertion.
  m_sText = GetText();
}

int CEditUI::GetCaretPos() const {
  if (m_pLine)
    return m_pLine->cursorPosition();
  if (m_pPlain)
    return m_pPlain->textCursor().position();
  return 0;
}

CDuiString CEditUI::GetSelText() const {
  if (m_pLine)
    return CDuiString(m_pLine->selectedText().toStdString());
  if (m_pPlain)
    return CDuiString(m_pPlain->textCursor().selectedText().toStdString());
  return {};
}

void CEditUI::DoEvent(TEventUI &event) {
  switch (event.Type) {
  case UIEVENT_SETFOCUS:
    if (QWidget *editor = GetEditWidget())
      if (!editor->hasFocus())
        editor->setFocus(Qt::OtherFocusReason);
    CLabelUI::DoEvent(event);
    return;
  case UIEVENT_KEYDOWN:
    // Keys that reach the control without passing through Qt (a test's keys).
    if (event.wParam == VK_RETURN && !m_bMultiLine) {
      if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
      return;
    }
    break;
  // The Qt editor does its own caret and selection work, so these events end here and do not reach
  // the label's handling.
  case UIEVENT_BUTTONDOWN:
  case UIEVENT_BUTTONUP:
  case UIEVENT_MOUSEMOVE:
    return;
  default:
    break;
  }
  CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::string_view name = pstrName;
  if (name == "readonly")
    SetReadOnly(ParseBool(pstrValue));
  else if (name == "numberonly")
    SetNumberOnly(ParseBool(pstrValue));
  else if (name == "password")
    SetPasswordMode(ParseBool(pstrValue));
  else if (name == "maxchar")
    SetMaxChar(static_cast<UINT>(ParseInt(pstrValue)));
  else if (name == "prompttext" || name == "tipvalue")
    SetPromptText(pstrValue);
  else {
    CLabelUI::SetAttribute(pstrName, pstrValue);
    // The label may have changed the font, colour, alignment or text that the editor copies, so
    // its state is pushed again.
    ApplyEditorState();
  }
}

void CEditUI::PaintText(QPainter &) {
  // The Qt editor draws the text.
}

} // namespace DuiLib
