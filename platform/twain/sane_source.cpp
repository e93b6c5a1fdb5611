/*
 * Lists SANE devices and drives an opened one as a page source. Open takes a library use, opens
 * the handle and gives both to a SaneSource, which looks up the device's options once and then
 * sets mode, depth, resolution and paper source through them. For each page StartDevicePage calls
 * sane_start, then ReadPage collects one to three frames, assembles them into a PageImage and
 * converts it to the pixel type asked for. A page must be started before it is read, and StopPages
 * or a failure cancels the scan. Read errors travel from ReadFrame and ReadFrames to ReadPage
 * through m_readCondition.
 */
#include <twain/sane_source.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <twain/device_source.h>
#include <twain/page_convert.h>
#include <twain/sane_library.h>

namespace twain {

namespace {

// Marks the keys of this provider; the rest of the key is the SANE device name that Open passes to
// sane_open.
constexpr char kKeyPrefix[] = "sane:";

bool ContainsNoCase(const std::string &text, const std::string &part) {
  // The unsigned char parameter matters: std::tolower is undefined for negative char values, which
  // non-ASCII option texts can contain.
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  return lower(text).find(lower(part)) != std::string::npos;
}

// Used for failures of opening, starting and reading. StartDevicePage handles an empty feeder
// before calling this, so there NO_DOCS ends the batch instead of becoming an error.
TW_UINT16 ConditionOf(SANE_Status status) {
  switch (status) {
  case SANE_STATUS_JAMMED:
    return TWCC_PAPERJAM;
  case SANE_STATUS_NO_DOCS:
    return TWCC_NOMEDIA;
  case SANE_STATUS_NO_MEM:
    return TWCC_LOWMEMORY;
  case SANE_STATUS_COVER_OPEN:
  case SANE_STATUS_DEVICE_BUSY:
  case SANE_STATUS_IO_ERROR:
    return TWCC_CHECKDEVICEONLINE;
  case SANE_STATUS_ACCESS_DENIED:
    return TWCC_DENIED;
  default:
    return TWCC_OPERATIONERROR;
  }
}

// One frame as SANE delivers it.
struct Frame {
  SANE_Parameters parameters{};
  std::vector<std::uint8_t> bytes;
  // Whole lines received, which can be fewer than the parameters announce; the parameters may also
  // give no line count.
  int lines = 0;
};

class SaneSource : public DeviceSource {
public:
  // FindOptions must come first: until it has run the option indices are -1 and the settings below
  // would find nothing to change.
  SaneSource(std::unique_ptr<SaneUse> use, SANE_Handle handle)
      : DeviceSource(TWPT_GRAY, 200), m_use(std::move(use)), m_handle(handle) {
    FindOptions();
    if (auto feeder = SourceValue({"Duplex"}, true)) // simplex feeder first
      SetText(m_sourceOption, *feeder);
    ApplyPixelType(PixelType());
    SetCapability(ICAP_XRESOLUTION, CapValue{TWTY_FIX32, ItemFromFix32(DoubleToFix32(200)), {}});
    SetCapability(ICAP_YRESOLUTION, CapValue{TWTY_FIX32, ItemFromFix32(DoubleToFix32(200)), {}});
  }

  // The handle is closed in the destructor body, before m_use is destroyed, so the library is
  // still initialised when sane_close runs.
  ~SaneSource() override {
    sane_cancel(m_handle);
    sane_close(m_handle);
  }

  PageStart StartDevicePage() override {
    // Without a feeder the same sheet would be scanned again and again, so a second page in one
    // enabling is reported as Empty without touching the device.
    if (!IsFeeder() && m_pagesThisEnabling > 0)
      return {PageStart::Empty, TWCC_SUCCESS};
    const SANE_Status status = sane_start(m_handle);
    if (status == SANE_STATUS_GOOD) {
      m_started = true;
      ++m_pagesThisEnabling;
      return {PageStart::Started, TWCC_SUCCESS};
    }
    // A start that failed is cancelled too, which returns the device to idle before the next
    // attempt.
    sane_cancel(m_handle);
    // Running out of paper is the normal end of a feeder batch, so it is not reported as a
    // failure.
    if (status == SANE_STATUS_NO_DOCS || status == SANE_STATUS_CANCELLED)
      return {PageStart::Empty, TWCC_SUCCESS};
    return {PageStart::Failed, ConditionOf(status)};
  }

  void BeginPages() override {
    DeviceSource::BeginPages();
    m_pagesThisEnabling = 0;
  }

  PageRead ReadPage() override {
    if (!m_started)
      return {TWRC_FAILURE, TWCC_SEQERROR, nullptr};
    // Cleared before reading, so each successful start allows one read, whether that read succeeds
    // or fails; another ReadPage gets TWCC_SEQERROR.
    m_started = false;
    auto page = ReadFrames();
    if (!page) {
      // Only a failed read cancels here. After a good page the scan is left open so that the next
      // sane_start can continue the feeder batch.
      sane_cancel(m_handle);
      return {TWRC_FAILURE, m_readCondition, nullptr};
    }
    HGLOBAL dib = MakeDib(ConvertPage(std::move(*page), PixelType()));
    if (dib == nullptr)
      return {TWRC_FAILURE, TWCC_LOWMEMORY, nullptr};
    return {TWRC_XFERDONE, TWCC_SUCCESS, dib};
  }

  void StopPages() override {
    m_started = false;
    sane_cancel(m_handle);
  }

protected:
  TW_UINT16 ApplyPixelType(TW_UINT16 type) override {
    // Whatever mode the device has, the page is converted to the type asked for; the
    // device's own depth is kept (16-bit samples are reduced when read) unless it is 1 bit
    // and grey levels are wanted, or black and white is wanted and it can do 1 bit.
    const char *wanted = type == TWPT_RGB    ? SANE_VALUE_SCAN_MODE_COLOR
                         : type == TWPT_GRAY ? SANE_VALUE_SCAN_MODE_GRAY
                                             : SANE_VALUE_SCAN_MODE_LINEART;
    // With neither the wanted mode nor a grey fallback the mode stays as it is. A device without
    // Lineart scans grey for black and white, and ConvertPage applies the threshold.
    if (HasValue(m_modeOption, wanted))
      SetText(m_modeOption, wanted);
    else if (type != TWPT_RGB && HasValue(m_modeOption, SANE_VALUE_SCAN_MODE_GRAY))
      SetText(m_modeOption, SANE_VALUE_SCAN_MODE_GRAY);
    if (m_depthOption >= 0) {
      // An unreadable depth counts as 8: black and white then still tries 1 bit, while grey and
      // colour leave the setting alone. A depth of 16 is likewise kept for grey and colour.
      const double depth = GetNumber(m_depthOption).value_or(8);
      if (type == TWPT_BW && depth != 1)
        SetNumber(m_depthOption, 1);
      else if (type != TWPT_BW && depth == 1)
        SetNumber(m_depthOption, 8);
    }
    return TWCC_SUCCESS;
  }

  double ApplyResolution(double dpi) override {
    // Without a resolution option m_dpi stays 0, so the requested value is accepted as it is.
    if (m_resolutionOption < 0)
      return m_dpi > 0 ? m_dpi : dpi;
    const SANE_Option_Descriptor *option = sane_get_option_descriptor(m_handle, m_resolutionOption);
    const double nearest = Nearest(option, dpi);
    SetNumber(m_resolutionOption, nearest);
    // Read back because the device may settle on another value than the one sent; the result is
    // also the dpi stored in the pages.
    m_dpi = GetNumber(m_resolutionOption).value_or(nearest);
    return m_dpi;
  }

  TW_UINT16 ApplyDuplex(bool enabled) override {
    // Without a duplex feeder the pages of each side still arrive in order.
    if (auto duplex = SourceValue({"Duplex"}, false); enabled && duplex)
      SetText(m_sourceOption, *duplex);
    else if (auto simplex = SourceValue({"Duplex"}, true); !enabled && simplex)
      SetText(m_sourceOption, *simplex);
    return TWCC_SUCCESS;
  }

private:
  void FindOptions() {
    // Option 0 holds the number of options, so the search starts at 1 and ends at the first index
    // without a descriptor.
    for (SANE_Int i = 1;; ++i) {
      const SANE_Option_Descriptor *option = sane_get_option_descriptor(m_handle, i);
      if (option == nullptr)
        break;
      // Group headings can lack a name, and inactive options cannot be set; a skipped option keeps
      // its index at -1.
      if (option->name == nullptr || !SANE_OPTION_IS_ACTIVE(option->cap))
        continue;
      const std::string name = option->name;
      if (name == SANE_NAME_SCAN_SOURCE)
        m_sourceOption = i;
      else if (name == SANE_NAME_SCAN_MODE)
        m_modeOption = i;
      else if (name == SANE_NAME_SCAN_RESOLUTION)
        m_resolutionOption = i;
      else if (name == SANE_NAME_BIT_DEPTH)
        m_depthOption = i;
    }
  }

  std::vector<std::string> Values(SANE_Int index) const {
    std::vector<std::string> values;
    if (index < 0)
      return values;
    const SANE_Option_Descriptor *option = sane_get_option_descriptor(m_handle, index);
    // Only a string list can be enumerated. An index of -1 or another constraint gives an empty
    // list, which makes HasValue false and SourceValue empty.
    if (option == nullptr || option->constraint_type != SANE_CONSTRAINT_STRING_LIST)
      return values;
    // The list ends with a null pointer, not a count.
    for (const SANE_String_Const *value = option->constraint.string_list; *value; ++value)
      values.emplace_back(*value);
    return values;
  }

  bool HasValue(SANE_Int index, const std::string &value) const {
    auto values = Values(index);
    return std::find(values.begin(), values.end(), value) != values.end();
  }

  // A feeder value of the source option; `without` excludes values naming those words.
  std::optional<std::string> SourceValue(std::vector<std::string> words, bool without) const {
    for (auto &value : Values(m_sourceOption)) {
      const bool feeder = ContainsNoCase(value, "ADF") || ContainsNoCase(value, "Feeder") ||
                          ContainsNoCase(value, "Duplex");
      bool named = false;
      for (auto &word : words)
        named = named || ContainsNoCase(value, word);
      // The first match in the device's order wins. With "Flatbed", "ADF Front" and "ADF Duplex",
      // the word "Duplex" gives "ADF Front" when `without` is true and "ADF Duplex" when it is
      // false; "Flatbed" fails the feeder test both ways.
      if (feeder && named != without)
        return value;
    }
    return std::nullopt;
  }

  // Asks the device for its current source each time instead of remembering what was set. A device
  // with no source option counts as having no feeder.
  bool IsFeeder() const {
    if (m_sourceOption < 0)
      return false;
    auto current = GetText(m_sourceOption);
    return current && (ContainsNoCase(*current, "ADF") || ContainsNoCase(*current, "Feeder") ||
                       ContainsNoCase(*current, "Duplex"));
  }

  std::optional<std::string> GetText(SANE_Int index) const {
    const SANE_Option_Descriptor *option = sane_get_option_descriptor(m_handle, index);
    if (option == nullptr || option->type != SANE_TYPE_STRING)
      return std::nullopt;
    // The extra zero byte guarantees a terminated string even if the device fills all of
    // option->size.
    std::vector<char> buffer(option->size + 1, 0);
    if (sane_control_option(m_handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) !=
        SANE_STATUS_GOOD)
      return std::nullopt;
    return std::string(buffer.data());
  }

  void SetText(SANE_Int index, const std::string &value) {
    const SANE_Option_Descriptor *option = sane_get_option_descriptor(m_handle, index);
    if (option == nullptr || option->type != SANE_TYPE_STRING)
      return;
    // At least option->size bytes, because a backend may write the value it really took back into
    // this buffer.
    std::vector<char> buffer(std::max<std::size_t>(option->size, value.size() + 1), 0);
    std::memcpy(buffer.data(), value.data(), value.size());
    sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
  }

  std::optional<double> GetNumber(SANE_Int index) const {
    const SANE_Option_Descriptor *option = sane_get_option_descriptor(m_handle, index);
    SANE_Word word = 0;
    // The size check rejects array options, for which the backend would write past the single
    // word.
    if (option == nullptr || option->size != sizeof(SANE_Word) ||
        sane_control_option(m_handle, index, SANE_ACTION_GET_VALUE, &word, nullptr) !=
            SANE_STATUS_GOOD)
      return std::nullopt;
    // Fixed-point words carry 16 fraction bits: 13107200 / 65536 is 200.
    return option->type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : word;
  }

  // The status is dropped, so a caller that needs the value in force must read it with GetNumber,
  // as ApplyResolution does.
  void SetNumber(SANE_Int index, double value) {
    const SANE_Option_Descriptor *option = sane_get_option_descriptor(m_handle, index);
    if (option == nullptr || option->size != sizeof(SANE_Word))
      return;
    SANE_Word word = option->type == SANE_TYPE_FIXED ? SANE_FIX(value)
                                                     : static_cast<SANE_Word>(std::lround(value));
    sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, &word, nullptr);
  }

  // The value the option's constraint allows that is closest to `wanted`; without a range or word
  // list, `wanted` itself.
  static double Nearest(const SANE_Option_Descriptor *option, double wanted) {
    auto unfix = [&](SANE_Word word) {
      return option->type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
    };
    if (option->constraint_type == SANE_CONSTRAINT_RANGE) {
      const SANE_Range *range = option->constraint.range;
      double value = std::clamp(wanted, unfix(range->min), unfix(range->max));
      const double quant = unfix(range->quant);
      // Steps count from the minimum, not from zero: with 50 to 1200 in steps of 50, 230 gives 50
      // + round(3.6) * 50 = 250. A quant of 0 means no steps.
      if (quant > 0)
        value = unfix(range->min) + std::round((value - unfix(range->min)) / quant) * quant;
      return value;
    }
    if (option->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      const SANE_Word *list = option->constraint.word_list;
      double best = wanted, bestDistance = -1;
      // Element 0 holds the count, so the values start at 1.
      for (SANE_Int i = 1; i <= list[0]; ++i) {
        const double distance = std::abs(unfix(list[i]) - wanted);
        // The negative distance marks that nothing is chosen yet. The comparison is strict, so on
        // a tie the earlier entry stays: 225 between 150 and 300 gives 150 if that is listed
        // first.
        if (bestDistance < 0 || distance < bestDistance) {
          best = unfix(list[i]);
          bestDistance = distance;
        }
      }
      return best;
    }
    return wanted;
  }

  // Needs a preceding sane_start, and reads up to the end of one frame. Each failure sets
  // m_readCondition before returning empty.
  std::optional<Frame> ReadFrame() {
    Frame frame;
    if (sane_get_parameters(m_handle, &frame.parameters) != SANE_STATUS_GOOD) {
      m_readCondition = TWCC_OPERATIONERROR;
      return std::nullopt;
    }
    std::vector<SANE_Byte> buffer(64 * 1024);
    for (;;) {
      SANE_Int length = 0;
      const SANE_Status status =
          sane_read(m_handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length);
      if (status == SANE_STATUS_EOF)
        break;
      if (status != SANE_STATUS_GOOD) {
        m_readCondition = ConditionOf(status);
        return std::nullopt;
      }
      // A read may return less than the buffer holds, so only `length` bytes are taken.
      frame.bytes.insert(frame.bytes.end(), buffer.begin(), buffer.begin() + length);
    }
    const int bytesPerLine = frame.parameters.bytes_per_line;
    // Checked before the division below, which needs a positive line size.
    if (bytesPerLine <= 0 || frame.parameters.pixels_per_line <= 0) {
      m_readCondition = TWCC_OPERATIONERROR;
      return std::nullopt;
    }
    // Counted from the data, since a device may not know the length in advance; an incomplete last
    // line is dropped. With 2480 bytes per line, 10000 bytes make 4 lines.
    frame.lines = static_cast<int>(frame.bytes.size() / bytesPerLine);
    if (frame.parameters.lines > 0)
      frame.lines = std::min(frame.lines, frame.parameters.lines);
    return frame;
  }

  // One sample of a frame, reduced to 8 bits.
  static std::uint8_t Sample(const Frame &frame, int y, int index) {
    // `index` counts samples, not pixels: in an RGB frame the caller passes 3 * x + c. Rows are
    // found by bytes_per_line, which may include padding.
    const std::uint8_t *row =
        frame.bytes.data() + static_cast<std::size_t>(frame.parameters.bytes_per_line) * y;
    switch (frame.parameters.depth) {
    case 1:
      return (row[index / 8] >> (7 - index % 8)) & 1 ? 0 : 255; // a set bit is black
    case 16: {
      std::uint16_t value;
      // SANE delivers 16-bit samples in the machine's byte order, so the shift keeps the high byte
      // on any platform: 0xABCD becomes 0xAB. Copying avoids a misaligned access.
      std::memcpy(&value, row + 2 * index, 2);
      return static_cast<std::uint8_t>(value >> 8);
    }
    default:
      return row[index];
    }
  }

  // The page: one grey or colour frame, or three single-colour frames.
  std::optional<PageImage> ReadFrames() {
    std::vector<Frame> frames;
    for (;;) {
      auto frame = ReadFrame();
      if (!frame)
        return std::nullopt;
      const bool last = frame->parameters.last_frame;
      frames.push_back(std::move(*frame));
      // Three frames are enough for red, green and blue, so the limit also ends the loop if the
      // device never marks a last frame.
      if (last || frames.size() == 3)
        break;
      // Each further frame of the same page needs its own sane_start, without a cancel in between;
      // these starts do not count as pages.
      const SANE_Status status = sane_start(m_handle);
      if (status != SANE_STATUS_GOOD) {
        m_readCondition = ConditionOf(status);
        return std::nullopt;
      }
    }
    const Frame &first = frames.front();
    const int width = first.parameters.pixels_per_line;
    int height = first.lines;
    // The shortest frame sets the height, so no frame is read beyond its data.
    for (auto &frame : frames)
      height = std::min(height, frame.lines);
    if (height <= 0) {
      m_readCondition = TWCC_OPERATIONERROR;
      return std::nullopt;
    }
    const SANE_Frame format = first.parameters.format;
    const double dpi = m_dpi > 0 ? m_dpi : Resolution();
    if (format == SANE_FRAME_GRAY && first.parameters.depth == 1) {
      PageImage page{width, height, 1, dpi, {}};
      const std::size_t rowBytes = (width + 7) / 8;
      page.rows.resize(rowBytes * height);
      // SANE uses a set bit for black and PageImage for white, so bytes are inverted: 0xF0 becomes
      // 0x0F. Copying by row also drops line padding: 2481 pixels keep 311 bytes.
      for (int y = 0; y < height; ++y)
        for (std::size_t i = 0; i < rowBytes; ++i)
          page.rows[rowBytes * y + i] = static_cast<std::uint8_t>(
              ~first.bytes[static_cast<std::size_t>(first.parameters.bytes_per_line) * y + i]);
      return page;
    }
    if (format == SANE_FRAME_GRAY) {
      PageImage page{width, height, 8, dpi, {}};
      page.rows.resize(static_cast<std::size_t>(width) * height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          page.rows[static_cast<std::size_t>(width) * y + x] = Sample(first, y, x);
      return page;
    }
    PageImage page{width, height, 24, dpi, {}};
    page.rows.resize(static_cast<std::size_t>(width) * height * 3);
    for (auto &frame : frames) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < 3; ++c) {
            const SANE_Frame f = frame.parameters.format;
            // An RGB frame fills all three channels. A single-colour frame fills one, relying on
            // the red, green and blue constants being consecutive: a blue frame matches only c =
            // 2. Frames may therefore come in any order.
            if (f != SANE_FRAME_RGB && f != SANE_FRAME_RED + c)
              continue;
            page.rows[(static_cast<std::size_t>(width) * y + x) * 3 + c] =
                Sample(frame, y, f == SANE_FRAME_RGB ? 3 * x + c : x);
          }
    }
    return page;
  }

  std::unique_ptr<SaneUse> m_use;
  SANE_Handle m_handle;
  // This and the next three are SANE option indices; -1 means the device has no such active
  // option.
  SANE_Int m_sourceOption = -1;
  SANE_Int m_modeOption = -1;
  SANE_Int m_resolutionOption = -1;
  SANE_Int m_depthOption = -1;
  // The resolution the device confirmed; while it is 0, pages use Resolution() instead.
  double m_dpi = 0;
  bool m_started = false;
  int m_pagesThisEnabling = 0;
  // Meaningful only after ReadFrame or ReadFrames has returned empty.
  TW_UINT16 m_readCondition = TWCC_OPERATIONERROR;
};

} // namespace

SaneSourceProvider::~SaneSourceProvider() {
  if (m_listingUse)
    m_listingUse->KeepLibrary();
}

std::vector<SourceListing> SaneSourceProvider::List() {
  std::vector<SourceListing> listings;
  {
    std::lock_guard lock(m_useMutex);
    std::string stamp = SaneConfigurationStamp();
    // Dropping the use makes SANE reload its configuration only if it was the last one; while a
    // source is open, the old setup stays in force.
    if (stamp != m_listingStamp)
      m_listingUse.reset(); // read again, once no source holds the library
    m_listingStamp = std::move(stamp);
    if (!m_listingUse)
      m_listingUse = std::make_unique<SaneUse>();
    if (!m_listingUse->ok()) {
      m_listingUse.reset(); // tried again at the next listing
      return listings;
    }
  }
  // Taken only now because creating or destroying a SaneUse locks this same non-recursive mutex.
  // It stays held while the entries are copied, as the device array belongs to SANE and a later
  // listing may replace it.
  std::lock_guard lock(SaneUse::LibraryMutex());
  const SANE_Device **devices = nullptr;
  if (sane_get_devices(&devices, SANE_FALSE) != SANE_STATUS_GOOD || devices == nullptr)
    return listings;
  for (; *devices; ++devices) {
    const SANE_Device &device = **devices;
    const std::string name = device.name ? device.name : "";
    const std::string model = device.model ? device.model : name;
    // The device name in brackets tells apart two devices of the same model; the key relies on the
    // name alone.
    listings.push_back({kKeyPrefix + name, model + " (" + name + ")",
                        device.vendor ? device.vendor : "", device.type ? device.type : ""});
  }
  return listings;
}

SourceProvider::Opened SaneSourceProvider::Open(const SourceListing &listing) {
  if (!listing.key.starts_with(kKeyPrefix))
    return {nullptr, TWCC_NODS};
  // Taken before sane_open and released on each failing return; on success it moves into the
  // source together with the handle.
  auto use = std::make_unique<SaneUse>();
  if (!use->ok())
    return {nullptr, TWCC_CHECKDEVICEONLINE};
  SANE_Handle handle = nullptr;
  // sizeof counts the terminating zero, so 1 is subtracted: "sane:test:0" opens "test:0".
  const SANE_Status status = sane_open(listing.key.substr(sizeof kKeyPrefix - 1).c_str(), &handle);
  if (status != SANE_STATUS_GOOD)
    return {nullptr, ConditionOf(status)};
  return {std::make_unique<SaneSource>(std::move(use), handle), TWCC_SUCCESS};
}

} // namespace twain
