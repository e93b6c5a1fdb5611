// SANE devices as sources. A device with a document feeder scans from it (its duplex feeder
// when duplex is asked for and it has one); any other scans one page per enabling. Pages
// come as grey, colour or black-and-white DIBs in the pixel type asked for, 16-bit samples
// reduced to 8; a resolution the device lacks becomes its nearest one.
#pragma once

#include <twain/source.h>

namespace twain {

class SaneSourceProvider : public SourceProvider {
public:
  std::vector<SourceListing> List() override;
  Opened Open(const SourceListing &listing) override;
};

} // namespace twain
