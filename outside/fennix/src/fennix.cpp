#include "fennix.h"

// What the object keeps between analysis calls: the analysis image and the last cluster
// and block-size parameters (filled once the analysis calls exist).
struct FennixState {};

interfaceP::interfaceP() : m_state(std::make_unique<FennixState>()) {}

interfaceP::~interfaceP() = default;
