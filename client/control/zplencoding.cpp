// ZPL text builders and the graphic field's ASCII compression.
#include <control/printerzebra.h>

#include <vector>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
// ZPL's field-hex escapes: these characters would start a command or an escape.
bool NeedsHexEscape(char c) { return c == '^' || c == '~' || c == '_'; }

// Opens the field's data; the caller closes it with ^FS. Text without special characters goes in
// as it is. Otherwise ^FH comes first and each special character becomes an underscore and two hex
// digits, so A_B gives ^FH^FDA_5FB.
std::string FieldData(const std::string &text) {
  bool escape = false;
  for (char c : text)
    escape = escape || NeedsHexEscape(c);
  if (!escape)
    return "^FD" + text;
  std::string field = "^FH^FD";
  for (char c : text) {
    if (NeedsHexEscape(c)) {
      auto byte = static_cast<unsigned char>(c);
      field += '_';
      field += kHexDigits[byte >> 4];
      field += kHexDigits[byte & 0xF];
    } else {
      field += c;
    }
  }
  return field;
}

} // namespace

std::string PrinterZebra::ZplHeader() { return "^XA\n^MD30\n"; }

std::string PrinterZebra::ZplSize(int width, int height) {
  return "^PW" + std::to_string(width) + "^LL" + std::to_string(height);
}

std::string PrinterZebra::ZplText(const std::string &text, const std::string &font, int x, int y,
                                  const std::string &orientation, int height, int width) {
  return "^FO" + std::to_string(x) + "," + std::to_string(y) + "^A" + font + orientation + "," +
         std::to_string(height) + "," + std::to_string(width) + FieldData(text) + "^FS";
}

std::string PrinterZebra::ZplTextGraphic(const std::string &text, const std::string &face, int size,
                                         int style, int x, int y) const {
  if (text.empty())
    return {};
  // The dot keeps the text's last column clear of the row mask of BitmapToGfa.
  return "^FO" + std::to_string(x) + "," + std::to_string(y) +
         TextToGraphic(text + ".", face, size, style) + "^FS";
}

std::string PrinterZebra::ZplBarcode(int x, int y, int moduleWidth, int ratio, int height,
                                     const std::string &text) {
  // ^BY sets the module width and ratio for the ^BC barcode (Code 128), so it has to come first.
  // The N's after the height turn off the text line and the check digit; A lets the printer pick
  // the Code 128 subsets.
  return "^FO" + std::to_string(x) + "," + std::to_string(y) + "^BY" + std::to_string(moduleWidth) +
         "," + std::to_string(ratio) + "^BCN," + std::to_string(height) + ",N,N,N,A" +
         FieldData(text) + "^FS";
}

std::string PrinterZebra::ZplEnd() { return "^XZ\n"; }

std::string PrinterZebra::TextToGraphic(const std::string &text, const std::string &face, int size,
                                        int style) const {
  return BitmapToGfa(m_renderer(text, face, size, style));
}

std::string PrinterZebra::BitmapToGfa(const QImage &bitmap) {
  const int w = bitmap.width();
  const int h = bitmap.height();
  const int b = (w + 7) / 8;
  const int total = b * h;
  // A 1-bit bitmap's rows are padded to 4 bytes; padding of a whole byte or more clears the
  // last byte of the row, as the printed labels always had.
  const int stride = (w + 31) / 32 * 4;
  const int padding = stride * 8 - w;
  // A width of 30 has 2 padding bits and the mask 0xFC. A width of 20 has 12, so its third byte is
  // cleared and pixels 16 to 19 are not printed.
  const uint8_t mask = padding >= 8 ? 0 : static_cast<uint8_t>(0xFF << padding);

  std::vector<uint8_t> rows(static_cast<size_t>(total), 0);
  const QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    uint8_t *row = rows.data() + static_cast<size_t>(y) * b;
    // A dot is printed where the pixel is at least half opaque and darker than mid grey, so
    // transparent black stays blank. The leftmost pixel is the top bit: x = 10 sets 0x20 in
    // row[1].
    for (int x = 0; x < w; ++x)
      if (qAlpha(line[x]) >= 128 && qGray(line[x]) < 128)
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    if (b > 0)
      row[b - 1] &= mask;
  }
  // Both sizes are the bytes of the unpacked bitmap, not the length of the encoded text.
  return "^GFA," + std::to_string(total) + "," + std::to_string(total) + "," + std::to_string(b) +
         "," + EncodeRows(rows.data(), b, h);
}

std::string PrinterZebra::EncodeRows(const uint8_t *bytes, int bytesPerRow, int rows) {
  std::string out;
  const int nibbles = 2 * bytesPerRow;
  auto nibbleAt = [](const uint8_t *row, int p) {
    return p % 2 == 0 ? row[p / 2] >> 4 : row[p / 2] & 0xF;
  };
  for (int y = 0; y < rows; ++y) {
    const uint8_t *row = bytes + static_cast<size_t>(y) * bytesPerRow;
    auto all = [&](uint8_t value) {
      for (int i = 0; i < bytesPerRow; ++i)
        if (row[i] != value)
          return false;
      return true;
    };
    if (all(0x00)) {
      out += ',';
      continue;
    }
    if (all(0xFF)) {
      out += '!';
      continue;
    }
    if (y > 0 && std::equal(row, row + bytesPerRow, row - bytesPerRow)) {
      out += ':';
      continue;
    }
    for (int p = 0; p < nibbles;) {
      const int nibble = nibbleAt(row, p);
      int run = 1;
      // The cap keeps a run within what RepeatCode can write; a longer one goes on in the next
      // pass.
      while (p + run < nibbles && run < 401 && nibbleAt(row, p + run) == nibble)
        ++run;
      const bool toEnd = p + run == nibbles;
      if (run > 2 && toEnd && (nibble == 0x0 || nibble == 0xF)) {
        // The fill sign has to start on a whole byte, so the second half of a started byte is
        // written out first.
        if (p % 2 == 1)
          out += kHexDigits[nibble];
        out += nibble == 0x0 ? ',' : '!';
        break;
      }
      if (run > 2) {
        out += RepeatCode(run);
        out += kHexDigits[nibble];
        p += run;
      } else {
        out += kHexDigits[nibble];
        p += 1;
      }
    }
  }
  return out;
}

// Lower-case letters count twenties (g is 20, z is 400) and upper-case ones the units (G is 1, Y
// is 19), so 47 gives hM, 40 plus 7. Outside 1 to 419 the result is empty, as the tables end
// there.
std::string PrinterZebra::RepeatCode(int count) {
  static const char kTwenties[] = "ghijklmnopqrstuvwxyz";
  static const char kOnes[] = "GHIJKLMNOPQRSTUVWXY";
  std::string code;
  if (count <= 0 || count >= 420)
    return code;
  if (count / 20 > 0)
    code += kTwenties[count / 20 - 1];
  if (count % 20 > 0)
    code += kOnes[count % 20 - 1];
  return code;
}
