/*
 * Keeps the scan settings in one table from capability number to typed item, and answers reads and
 * writes from it. The constructor fills in every entry the typed getters look up, so their at()
 * calls find a value. A write is checked, offered to the device through the Apply hooks and
 * recorded only if accepted; numbers outside the table go to the Other hooks. StartPage reads the
 * transfer count from the same table to decide when a run is over.
 */
#include <twain/device_source.h>

#include <cmath>

namespace twain {

namespace {

CapValue Number(TW_UINT16 type, TW_UINT32 item) { return CapValue{type, item, {}}; }

CapValue Fixed(double value) { return Number(TWTY_FIX32, ItemFromFix32(DoubleToFix32(value))); }

} // namespace

// Only the bits of the item's type count: 0xFFFF is -1 as TWTY_INT16 but 65535 as TWTY_UINT16.
std::int64_t ItemAsInteger(const CapValue &value) {
  switch (value.itemType) {
  case TWTY_INT8:
    return static_cast<std::int8_t>(value.item);
  case TWTY_INT16:
    return static_cast<std::int16_t>(value.item);
  case TWTY_INT32:
    return static_cast<std::int32_t>(value.item);
  case TWTY_UINT8:
    return value.item & 0xFF;
  case TWTY_UINT16:
  case TWTY_BOOL:
    return value.item & 0xFFFF;
  case TWTY_FIX32:
    return std::lround(Fix32ToDouble(Fix32FromItem(value.item)));
  default:
    return value.item;
  }
}

DeviceSource::DeviceSource(TW_UINT16 pixelType, double dpi) {
  m_values[CAP_XFERCOUNT] = Number(TWTY_INT16, 0xFFFF);
  m_values[CAP_DUPLEXENABLED] = Number(TWTY_BOOL, 0);
  m_values[ICAP_AUTOMATICDESKEW] = Number(TWTY_BOOL, 0);
  m_values[ICAP_PIXELTYPE] = Number(TWTY_UINT16, pixelType);
  m_values[ICAP_XRESOLUTION] = Fixed(dpi);
  m_values[ICAP_YRESOLUTION] = Fixed(dpi);
  m_values[CAP_INDICATORS] = Number(TWTY_BOOL, 1);
  m_values[CAP_AUTOFEED] = Number(TWTY_BOOL, 1);
}

CapAnswer DeviceSource::GetCapability(TW_UINT16 cap) {
  if (cap == CAP_FEEDERLOADED) {
    // Asked afresh each time and never stored, as the answer changes while pages are fed.
    auto loaded = FeederLoaded();
    if (!loaded)
      return {TWCC_CAPUNSUPPORTED, {}};
    return {TWCC_SUCCESS, Number(TWTY_BOOL, *loaded ? 1 : 0)};
  }
  auto found = m_values.find(cap);
  if (found == m_values.end())
    return GetOtherCapability(cap);
  return {TWCC_SUCCESS, found->second};
}

TW_UINT16 DeviceSource::SetCapability(TW_UINT16 cap, const CapValue &value) {
  if (cap == CAP_FEEDERLOADED)
    return TWCC_CAPBADOPERATION;
  auto found = m_values.find(cap);
  if (found == m_values.end())
    return SetOtherCapability(cap, value);
  const std::int64_t number = ItemAsInteger(value);
  TW_UINT16 condition = TWCC_SUCCESS;
  // The entry keeps its own type, whichever type the caller sent.
  CapValue recorded = Number(found->second.itemType, static_cast<TW_UINT32>(number));
  switch (cap) {
  case CAP_XFERCOUNT:
    if (number == 0 || number < -1)
      return TWCC_BADVALUE;
    // Both -1 and an unsigned 65535 are stored as 0xFFFF, which TransferCount reads back as -1.
    recorded.item = static_cast<TW_UINT16>(number);
    break;
  case CAP_DUPLEXENABLED:
    condition = ApplyDuplex(number != 0);
    recorded.item = number != 0;
    break;
  case ICAP_PIXELTYPE:
    if (number != TWPT_BW && number != TWPT_GRAY && number != TWPT_RGB)
      return TWCC_BADVALUE;
    condition = ApplyPixelType(static_cast<TW_UINT16>(number));
    break;
  case ICAP_XRESOLUTION:
  case ICAP_YRESOLUTION: {
    // ItemAsInteger rounds, so a fraction must come from the raw item: 204.5 would otherwise
    // become 205.
    const double asked = value.itemType == TWTY_FIX32 ? Fix32ToDouble(Fix32FromItem(value.item))
                                                      : static_cast<double>(number);
    if (asked <= 0)
      return TWCC_BADVALUE;
    // Records what the device will use, so a later read may differ from what was asked.
    recorded = Fixed(ApplyResolution(asked));
    break;
  }
  default:
    recorded.item = number != 0;
    break;
  }
  if (condition == TWCC_SUCCESS)
    found->second = recorded;
  return condition;
}

void DeviceSource::BeginPages() { m_pagesStarted = 0; }

PageStart DeviceSource::StartPage() {
  const int count = TransferCount();
  // With a count of 2, the third call answers Empty without asking the device; a negative count
  // never stops the run.
  if (count >= 0 && m_pagesStarted >= count)
    return {PageStart::Empty, TWCC_SUCCESS};
  PageStart start = StartDevicePage();
  // An attempt that starts no page does not use up the count.
  if (start.kind == PageStart::Started)
    ++m_pagesStarted;
  return start;
}

int DeviceSource::TransferCount() const {
  return static_cast<std::int16_t>(m_values.at(CAP_XFERCOUNT).item);
}

bool DeviceSource::DuplexEnabled() const { return m_values.at(CAP_DUPLEXENABLED).item != 0; }

TW_UINT16 DeviceSource::PixelType() const {
  return static_cast<TW_UINT16>(m_values.at(ICAP_PIXELTYPE).item);
}

double DeviceSource::Resolution() const {
  return Fix32ToDouble(Fix32FromItem(m_values.at(ICAP_XRESOLUTION).item));
}

} // namespace twain
