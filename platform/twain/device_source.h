// The capabilities every device source shares. The settings a scan cannot do without
// (transfer count, duplex, deskew, pixel type, resolution) are taken and recorded even when
// the device has no such setting of its own, as long as the source can honour them another
// way: single-sided pages simply arrive one after another and are paired by the receiver,
// and a resolution the device lacks becomes its nearest one. Anything else is answered
// "unsupported" unless the device takes it.
#pragma once

#include <map>
#include <optional>

#include <twain/source.h>

namespace twain {

// The integer an item holds, by its type (signed types are sign-extended).
std::int64_t ItemAsInteger(const CapValue &value);

class DeviceSource : public Source {
public:
  CapAnswer GetCapability(TW_UINT16 cap) override;
  TW_UINT16 SetCapability(TW_UINT16 cap, const CapValue &value) override;
  void BeginPages() override;
  PageStart StartPage() final;

  // Recorded values.
  int TransferCount() const; // -1: every page
  bool DuplexEnabled() const;
  TW_UINT16 PixelType() const;
  double Resolution() const; // the X resolution in use

protected:
  // `pixelType` and `dpi` are the device's own starting values.
  DeviceSource(TW_UINT16 pixelType, double dpi);

  virtual PageStart StartDevicePage() = 0;
  // Whether paper waits in the feeder; nothing when the device cannot tell.
  virtual std::optional<bool> FeederLoaded() { return std::nullopt; }
  virtual TW_UINT16 ApplyPixelType(TW_UINT16) { return TWCC_SUCCESS; }
  // The resolution the device will use for the one asked.
  virtual double ApplyResolution(double dpi) { return dpi; }
  virtual TW_UINT16 ApplyDuplex(bool) { return TWCC_SUCCESS; }
  // Capabilities outside the shared table.
  virtual CapAnswer GetOtherCapability(TW_UINT16) { return {TWCC_CAPUNSUPPORTED, {}}; }
  virtual TW_UINT16 SetOtherCapability(TW_UINT16, const CapValue &) { return TWCC_CAPUNSUPPORTED; }

private:
  std::map<TW_UINT16, CapValue> m_values;
  int m_pagesStarted = 0;
};

} // namespace twain
