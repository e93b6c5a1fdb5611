// Draws one line of label text into a bitmap: black on opaque white, sized to the text.
#pragma once

#include <QImage>

#include <functional>
#include <string>

// size in points at the screen's 96 dpi; style 1 bold, 2 italic (combinable).
using LabelTextRenderer =
    std::function<QImage(const std::string &text, const std::string &face, int size, int style)>;

// Qt with the face asked for, falling back to the installed CJK font.
QImage RenderLabelText(const std::string &text, const std::string &face, int size, int style);
