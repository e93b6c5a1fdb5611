/*
 * Writes a registry tree as one flat byte string, reads it back, and tidies key paths. The writer
 * appends fields to a string; Reader consumes the same fields in the same order, so a change of
 * layout must be made on both sides. Reading yields a whole tree or nothing: a wrong magic or
 * version, a field cut short or bytes left over discard what was built so far.
 */
#include <win/registry_format.h>

namespace win {
namespace {

constexpr std::string_view kMagic = "VREG";
constexpr std::uint32_t kVersion = 1;

// Low byte first whatever the host's order: 258 (0x102) is written as 02 01 00 00.
void PutU32(std::string &out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutBytes(std::string &out, std::string_view bytes) {
  PutU32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

// A cursor over bytes it does not own; views it hands out point into the input. pos_ never passes
// the end, so size() - pos_ cannot wrap.
class Reader {
public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool U32(std::uint32_t &value) {
    if (bytes_.size() - pos_ < 4)
      return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool Bytes(std::string_view &value) {
    std::uint32_t length = 0;
    if (!U32(length) || bytes_.size() - pos_ < length)
      return false;
    value = bytes_.substr(pos_, length);
    pos_ += length;
    return true;
  }
  bool Skip(std::string_view expected) {
    if (bytes_.substr(pos_, expected.size()) != expected)
      return false;
    pos_ += expected.size();
    return true;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

} // namespace

std::string SerialiseRegistry(const RegistryTree &tree) {
  std::string out(kMagic);
  PutU32(out, kVersion);
  PutU32(out, static_cast<std::uint32_t>(tree.size()));
  for (const auto &[keyName, values] : tree) {
    PutBytes(out, keyName);
    PutU32(out, static_cast<std::uint32_t>(values.size()));
    for (const auto &[valueName, value] : values) {
      PutBytes(out, valueName);
      PutU32(out, value.type);
      PutBytes(out, std::string_view(reinterpret_cast<const char *>(value.data.data()),
                                     value.data.size()));
    }
  }
  return out;
}

std::optional<RegistryTree> ParseRegistry(std::string_view bytes) {
  Reader reader(bytes);
  std::uint32_t version = 0;
  std::uint32_t keyCount = 0;
  if (!reader.Skip(kMagic) || !reader.U32(version) || version != kVersion || !reader.U32(keyCount))
    return std::nullopt;
  RegistryTree tree;
  for (std::uint32_t k = 0; k < keyCount; ++k) {
    std::string_view keyName;
    std::uint32_t valueCount = 0;
    if (!reader.Bytes(keyName) || !reader.U32(valueCount))
      return std::nullopt;
    // Names that differ only in ASCII case find the same entry, so a repeated key merges and a
    // repeated value replaces the earlier one.
    RegistryValues &values = tree[std::string(keyName)];
    for (std::uint32_t v = 0; v < valueCount; ++v) {
      std::string_view valueName;
      std::string_view data;
      RegistryValue value;
      if (!reader.Bytes(valueName) || !reader.U32(value.type) || !reader.Bytes(data))
        return std::nullopt;
      value.data.assign(data.begin(), data.end());
      values[std::string(valueName)] = std::move(value);
    }
  }
  if (!reader.AtEnd())
    return std::nullopt;
  return tree;
}

std::string NormaliseKeyPath(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  // Runs once more when start equals the size, which adds nothing. For "/Software//VARNEL/" the
  // empty parts fail end > start and the result is "Software\VARNEL".
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos)
      end = path.size();
    if (end > start) {
      if (!out.empty())
        out.push_back('\\');
      out.append(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

} // namespace win
