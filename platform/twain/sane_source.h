// SANE devices as sources. A device with a document feeder scans from it (its duplex feeder
// when duplex is asked for and it has one); any other scans one page per enabling. Pages
// come as grey, colour or black-and-white DIBs in the pixel type asked for, 16-bit samples
// reduced to 8; a resolution the device lacks becomes its nearest one.
#pragma once

#include <twain/sane_library.h>
#include <twain/source.h>

#include <memory>
#include <mutex>
#include <string>

namespace twain {

class SaneSourceProvider : public SourceProvider {
public:
  // Lives as long as the process: its end leaves the library as it is, since unloading the
  // backends while the program's statics are destroyed can crash inside them.
  ~SaneSourceProvider() override;
  std::vector<SourceListing> List() override;
  Opened Open(const SourceListing &listing) override;

private:
  // The library stays initialised between listings while its configuration is unchanged: a
  // program that lists the devices every few seconds would otherwise load and unload every
  // configured backend each time.
  std::mutex m_useMutex;
  std::unique_ptr<SaneUse> m_listingUse;
  std::string m_listingStamp;
};

} // namespace twain
