/*
 * Turns a string with inline tags into styled lines of text, measures them and, given a painter,
 * draws them. One pass over the source keeps a stack of styles and cuts the text into pieces, each
 * with a copy of the style in force. A second pass places the lines by the alignment flags,
 * records link rectangles and paints, so measuring and drawing share one path. The same tag reader
 * serves stripping, while escaping doubles the characters that the reader takes as openers.
 */
#include <ui/attributes.h>
#include <ui/markup_text.h>
#include <ui/paint_manager.h>
#include <ui/render.h>

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <climits>

namespace DuiLib {

namespace {

struct Style {
  QFont font;
  DWORD color = 0;
  int link = -1;
};

struct Piece {
  QString text;
  Style style;
  int x = 0;
  int width = 0;
  int skip = 0; // a gap of so many pixels instead of text
};

struct Line {
  std::vector<Piece> pieces;
  int width = 0;
  int height = 0;
  int ascent = 0;
};

struct Tag {
  QString name;
  QString argument;
  bool closing = false;
  bool literal = false; // a doubled opener: the character itself
};

// Reads a tag at `text[at]` ('<' or '{'); returns its length, 0 when it is no tag.
int ReadTag(const QString &text, int at, Tag &tag) {
  QChar open = text[at];
  if (at + 1 < text.size() && text[at + 1] == open) {
    tag.literal = true;
    return 2;
  }
  // The closer must match the opener, so "<b}" alone is no tag. For "<x 10>" read at 0, `end` is
  // 5, the name "x", the argument "10" and the returned length 6.
  QChar close = open == '<' ? QChar('>') : QChar('}');
  int end = text.indexOf(close, at + 1);
  if (end < 0)
    return 0;
  QString body = text.mid(at + 1, end - at - 1).trimmed();
  if (body.isEmpty())
    return 0;
  tag.closing = body.startsWith('/');
  if (tag.closing)
    body = body.mid(1);
  int space = body.indexOf(' ');
  tag.name = (space < 0 ? body : body.left(space)).toLower();
  tag.argument = space < 0 ? QString() : body.mid(space + 1).trimmed();
  static const QStringList known = {"b", "i", "u", "s", "a", "c", "f", "n", "p", "x", "y"};
  // An unknown name gives length 0, and the caller keeps the text as written. `tag` is already
  // filled by then, so callers must test the length before they read it.
  return known.contains(tag.name) ? end - at + 1 : 0;
}

} // namespace

MarkupLayout DrawMarkupText(QPainter *painter, CPaintManagerUI *manager, const RECT &rc,
                            const CDuiString &text, DWORD color, int fontId, UINT style,
                            int hotLink) {
  MarkupLayout layout;
  const QString source = QString::fromUtf8(text.data(), text.GetLength());
  const int maxWidth = std::max<int>(1, RectWidth(rc));
  const bool wrap = (style & DT_WORDBREAK) && !(style & DT_SINGLELINE);
  const DWORD linkColor = manager ? manager->GetDefaultLinkFontColor() : 0xFF0000FF;
  const DWORD linkHover = manager ? manager->GetDefaultLinkHoverFontColor() : 0xFFD3215F;

  std::vector<Style> stack;
  Style base;
  base.font = manager ? manager->GetFont(fontId) : QFont();
  base.color = color;
  // The base style stays at the bottom for the whole pass: closing tags pop only what lies above
  // it, so `stack.back()` stays valid even with surplus closers.
  stack.push_back(base);

  std::vector<Line> lines(1);
  auto newLine = [&] { lines.emplace_back(); };
  auto addPiece = [&](Piece piece) {
    Line &line = lines.back();
    piece.x = line.width;
    // Bounded, however many pieces a line has.
    line.width = static_cast<int>(std::min<long long>(
        static_cast<long long>(line.width) + (piece.skip ? piece.skip : piece.width), INT_MAX / 2));
    QFontMetrics metrics(piece.style.font);
    line.height = std::max(line.height, metrics.height());
    line.ascent = std::max(line.ascent, metrics.ascent());
    line.pieces.push_back(std::move(piece));
  };
  auto addText = [&](QString chunk) {
    const Style &current = stack.back();
    QFontMetrics metrics(current.font);
    while (!chunk.isEmpty()) {
      int room = maxWidth - lines.back().width;
      int full = metrics.horizontalAdvance(chunk);
      if (!wrap || full <= room) {
        addPiece({chunk, current, 0, full, 0});
        return;
      }
      // Longest prefix that fits; prefer to break after a blank.
      int fit = 0;
      while (fit < chunk.size() && metrics.horizontalAdvance(chunk.left(fit + 1)) <= room)
        ++fit;
      // With "hello world" and room for 8 characters, the blank is at 5 and `fit` becomes 6:
      // "hello " stays on this line and "world" goes to the next.
      int blank = chunk.left(fit).lastIndexOf(' ');
      if (blank > 0 && fit < chunk.size())
        fit = blank + 1;
      // Only an empty line forces a character in; a part-filled one is closed and the chunk tried
      // again at full width. So a turn that starts on an empty line always shortens the chunk, and
      // the loop ends.
      if (fit == 0 && lines.back().width == 0)
        fit = 1; // a single glyph wider than the line still goes somewhere
      if (fit > 0) {
        QString head = chunk.left(fit);
        addPiece({head, current, 0, metrics.horizontalAdvance(head), 0});
        chunk = chunk.mid(fit);
      }
      newLine();
    }
  };

  // Collects plain characters, literals included. It must be flushed before the style stack or the
  // line list changes, so that the text gets the style and line it was read under.
  QString pending;
  for (int i = 0; i < source.size();) {
    QChar ch = source[i];
    Tag tag;
    int length = (ch == '<' || ch == '{') ? ReadTag(source, i, tag) : 0;
    if (length == 0) {
      if (ch == '\n') {
        addText(pending);
        pending.clear();
        newLine();
      } else if (ch != '\r') {
        pending += ch;
      }
      ++i;
      continue;
    }
    i += length;
    if (tag.literal) {
      pending += ch;
      continue;
    }
    addText(pending);
    pending.clear();
    // The name of a closing tag is not compared: it pops the latest style, whatever opened it.
    if (tag.closing) {
      if (stack.size() > 1)
        stack.pop_back();
      continue;
    }
    if (tag.name == "n" || tag.name == "p") {
      newLine();
      continue;
    }
    if (tag.name == "x") {
      Piece gap;
      gap.style = stack.back();
      gap.skip = std::clamp(tag.argument.toInt(), 0, kLargestMarkupSkip);
      addPiece(gap);
      continue;
    }
    if (tag.name == "y")
      continue;
    Style next = stack.back();
    if (tag.name == "b")
      next.font.setBold(true);
    else if (tag.name == "i")
      next.font.setItalic(true);
    else if (tag.name == "u")
      next.font.setUnderline(true);
    else if (tag.name == "s")
      next.font.setStrikeOut(true);
    else if (tag.name == "c")
      next.color = ParseColor(tag.argument.toStdString());
    else if (tag.name == "f" && manager)
      next.font = manager->GetFont(tag.argument.toInt());
    else if (tag.name == "a") {
      next.link = static_cast<int>(layout.contents.size());
      layout.contents.emplace_back(tag.argument.toStdString());
      next.color = next.link == hotLink ? linkHover : linkColor;
      next.font.setUnderline(next.link == hotLink);
    }
    // Pushed even when no branch changed it, as for "f" without a manager, so that the matching
    // closer has a style to pop.
    stack.push_back(next);
  }
  addText(pending);

  int totalHeight = 0, widest = 0;
  for (auto &line : lines) {
    // A line without pieces, as between two breaks, takes the base font's height; otherwise it
    // would collapse to nothing.
    if (line.height == 0)
      line.height = QFontMetrics(base.font).height(),
      line.ascent = QFontMetrics(base.font).ascent();
    totalHeight += line.height;
    widest = std::max(widest, line.width);
  }
  layout.size.cx = widest;
  layout.size.cy = totalHeight;

  int y = rc.top;
  // Text taller than the rectangle starts above it: a height of 20 and a total of 30 give an
  // offset of -5, and the clip cuts both ends.
  if (style & DT_VCENTER)
    y = rc.top + (RectHeight(rc) - totalHeight) / 2;
  else if (style & DT_BOTTOM)
    y = rc.bottom - totalHeight;
  if (painter) {
    painter->save();
    painter->setClipRect(ToQRect(rc), Qt::IntersectClip);
  }
  for (auto &line : lines) {
    int x = rc.left;
    // A line cut with an ellipsis shows its start: aligned, it would begin before the left edge.
    const bool cut = (style & DT_END_ELLIPSIS) && !wrap && line.width > RectWidth(rc);
    if (cut)
      x = rc.left;
    else if (style & DT_CENTER)
      x = rc.left + (RectWidth(rc) - line.width) / 2;
    else if (style & DT_RIGHT)
      x = rc.right - line.width;
    for (auto &piece : line.pieces) {
      if (piece.skip)
        continue;
      QString shown = piece.text;
      int left = x + piece.x;
      if ((style & DT_END_ELLIPSIS) && !wrap && left + piece.width > rc.right)
        shown = QFontMetrics(piece.style.font)
                    .elidedText(shown, Qt::ElideRight, std::max(0, int(rc.right - left)));
      // Links are recorded without a painter too, and with the width the text had before it was
      // elided.
      if (piece.style.link >= 0)
        layout.links.push_back(
            {piece.style.link, MakeRect(left, y, left + piece.width, y + line.height)});
      if (painter && !shown.isEmpty()) {
        painter->setFont(piece.style.font);
        DWORD c = piece.style.color;
        // A colour whose top byte is zero is taken as opaque: 0x00FF0000 is drawn as 0xFFFF0000.
        painter->setPen(ToQColor((c >> 24) == 0 ? (c | 0xFF000000) : c));
        painter->drawText(QPoint(left, y + line.ascent), shown);
      }
    }
    y += line.height;
  }
  if (painter)
    painter->restore();
  return layout;
}

// Line break tags become '\n' and the other tags vanish: "a<b>b</b><n>c" gives "ab\nc".
CDuiString StripMarkup(const CDuiString &text) {
  const QString source = QString::fromUtf8(text.data(), text.GetLength());
  QString out;
  for (int i = 0; i < source.size();) {
    Tag tag;
    int length = (source[i] == '<' || source[i] == '{') ? ReadTag(source, i, tag) : 0;
    if (length && tag.literal) {
      out += source[i];
      i += length;
    } else if (length) {
      if (!tag.closing && (tag.name == "n" || tag.name == "p"))
        out += '\n';
      i += length;
    } else {
      out += source[i++];
    }
  }
  return CDuiString(out.toStdString());
}

// Closers need no doubling, as they count only after an opener. Going byte by byte suits UTF-8,
// where the bytes of a multi-byte character never equal '<' or '{'. "a<b" becomes "a<<b".
std::string EscapeMarkup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char ch : text) {
    if (ch == '<' || ch == '{')
      escaped += ch;
    escaped += ch;
  }
  return escaped;
}

} // namespace DuiLib
